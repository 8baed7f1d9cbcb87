// The login page in a browser: its labelled fields, success to the main menu, Enter in the password, the failure texts
// (hostile names too), a new session address and key at login, remember-me on and off, the
// company list of "tolvane.dat" with the "CRMCompany" cookie.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { demoDatabase, demoPasswords, installation, launchBrowser, startCrmServer, sysdba, tearDown } from '../support/e2e.mjs';

let browser, server, base, home, db1, db2, pw;

before(async () => {
  db1 = demoDatabase('e2e_login_one.fdb');
  db2 = demoDatabase('e2e_login_two.fdb');
  pw = demoPasswords();
  // Company one lacks service1's row; company two lacks admin's: a login tells the companies apart.
  sysdba(db1, "DELETE FROM USERDETAILS WHERE CRMID = 'service1';");
  sysdba(db2, "DELETE FROM USERDETAILS WHERE CRMID = 'admin';");

  home = await installation('e2e-login-', db1, 'Branding=Test & <Branding>\n');
  ({ proc: server, base } = await startCrmServer(home));
  browser = await launchBrowser();
});

after(() => tearDown({ browser, server, home }));

function companies(lines) {
  const file = path.join(home, 'tolvane.dat');
  if (lines === null) fs.rmSync(file, { force: true });
  else fs.writeFileSync(file, lines.join('\n') + '\n');
}

async function tryLogin(page, user, password, { remember = false } = {}) {
  await page.fill('#edtuser', user);
  await page.fill('#edtpassword', password);
  if (remember !== await page.isChecked('#cbrememberme input')) await page.click('#cbrememberme input');
  await page.click('#btnlogin');
}

// The text of the message dialog; the dialog is closed with its OK button afterwards.
async function failureText(page) {
  const dlg = page.locator('.ui-dialog:visible');
  await dlg.waitFor();
  const text = (await dlg.locator('.ui-dialog-content').innerText()).replace(/\s+/g, ' ').trim();
  await dlg.getByRole('button', { name: 'OK' }).click();
  await dlg.waitFor({ state: 'hidden' });
  return text;
}

test('a first visit, a login to the main menu, and logout', async () => {
  companies(null);
  const page = await (await browser.newContext()).newPage();
  await page.goto(base + '/');
  assert.equal(await page.title(), 'Tolvane');
  assert.equal(await page.inputValue('#edtuser'), '');
  assert.equal(await page.isChecked('#cbrememberme input'), false);
  assert.equal(await page.isVisible('#companylist'), false);
  assert.match(await page.innerHTML('#lblheader'), /<h3>Test &amp; &lt;Branding&gt;<\/h3>/);
  // The fields are named by their labels, with the hints password managers read.
  assert.equal(await page.getByLabel('User ID:').getAttribute('autocomplete'), 'username');
  assert.equal(await page.getByLabel('Password:').getAttribute('autocomplete'), 'current-password');
  await page.getByText('User ID:').click();
  assert.equal(await page.evaluate(() => document.activeElement.id), 'edtuser');
  await tryLogin(page, 'admin', pw.admin);
  await page.waitForFunction(() => document.title === 'Tolvane Main Menu');
  const menuUrl = page.url();
  await page.click('#btnlogout');
  await page.waitForFunction(() => document.title === 'Tolvane');
  // The menu is out of reach once logged out: the same session's address shows the login page.
  await page.goto(menuUrl);
  assert.equal(page.url(), menuUrl);
  assert.equal(await page.title(), 'Tolvane');
  assert.equal(await page.isVisible('#btncustomers'), false);
  await page.context().close();
});

test('Enter in the password field logs in', async () => {
  companies(null);
  const page = await (await browser.newContext()).newPage();
  await page.goto(base + '/');
  await page.fill('#edtuser', 'admin');
  await page.fill('#edtpassword', pw.admin);
  await page.press('#edtpassword', 'Enter');
  await page.waitForFunction(() => document.title === 'Tolvane Main Menu');
  await page.context().close();
});

test('a login gives a new session address and browser key; planted and old ones lead nowhere', async () => {
  companies(null);
  const ctx = await browser.newContext();
  const planted = 'ab'.repeat(16);
  await ctx.addCookies([{ name: 'websession_browser', value: planted, url: base }]);
  const page = await ctx.newPage();
  const answer = await page.goto(base + '/');
  for (const [name, value] of [['x-frame-options', 'SAMEORIGIN'], ['x-content-type-options', 'nosniff'],
    ['referrer-policy', 'same-origin'], ['content-security-policy', "frame-ancestors 'self'"]])
    assert.equal(answer.headers()[name], value, name);
  const key = async () => (await ctx.cookies()).find((c) => c.name === 'websession_browser').value;
  const before = await key();
  assert.notEqual(before, planted);
  // The login page holds no session: it is answered at "/" itself.
  const loginUrl = page.url();
  assert.equal(new URL(loginUrl).pathname, '/');
  await tryLogin(page, 'admin', pw.admin);
  await page.waitForFunction(() => document.title === 'Tolvane Main Menu');
  assert.notEqual(page.url(), loginUrl);
  assert.notEqual(await key(), before);

  // The address and key of before the login reach a new visit, never the logged-in session.
  const other = await browser.newContext();
  await other.addCookies([{ name: 'websession_browser', value: before, url: base }]);
  const stranger = await other.newPage();
  await stranger.goto(page.url());
  assert.equal(await stranger.title(), 'Tolvane');
  await other.close();
  await ctx.close();
});

test('the three failure texts', async () => {
  companies(null);
  const cases = [
    ['service1', pw.service1, 'User ID not defined within CRM Database'],
    ['disabled1', pw.disabled1, 'User ID is not enabled within CRM Database'],
    ['admin', 'not-the-password', 'Invalid login details captured'],
    ['a'.repeat(32), pw.admin, 'Invalid login details captured'],
    ['admin"; DROP TABLE USERDETAILS; --', pw.admin, 'Invalid login details captured'],
  ];
  // One page for all of them: a failed login leaves the page ready for the next try.
  const page = await (await browser.newContext()).newPage();
  await page.goto(base + '/');
  for (const [user, password, text] of cases) {
    await tryLogin(page, user, password);
    const shown = await failureText(page);
    assert.equal(shown, `** Failed to log in ** ${text}`, user.slice(0, 40));
    assert.ok(!shown.includes(db1));  // the database path stays in the log
    assert.equal(await page.title(), 'Tolvane');
  }
  // After the hostile names the database server still takes a valid login.
  await tryLogin(page, 'admin', pw.admin);
  await page.waitForFunction(() => document.title === 'Tolvane Main Menu');
  await page.context().close();
});

test('remember me keeps the login on the server side, and unticking removes it', async () => {
  companies(null);
  const ctx = await browser.newContext();
  let page = await ctx.newPage();
  await page.goto(base + '/');
  await tryLogin(page, 'admin', `  ${pw.admin}`, { remember: true });  // blanks: checked as typed
  assert.match(await failureText(page), /Invalid login details/);
  // A failed login remembers nothing.
  assert.deepEqual((await ctx.cookies()).map((c) => c.name).filter((n) => n.startsWith('vostrum')), []);
  await tryLogin(page, 'admin', pw.admin, { remember: true });
  await page.waitForFunction(() => document.title === 'Tolvane Main Menu');
  const cookies = Object.fromEntries((await ctx.cookies()).map((c) => [c.name, c]));
  assert.equal(cookies.vostrumremember.value, '-1');
  assert.equal(cookies.vostrumname.value, 'admin');
  assert.ok(cookies.vostrumpwd.httpOnly && cookies.vostrumpwd.sameSite === 'Lax');
  assert.ok(cookies.vostrumpwd.expires - Date.now() / 1000 > 59 * 86400);
  assert.ok(!cookies.vostrumpwd.value.includes(pw.admin));

  // A new session of the same browser: name and box restored, the password stays out of the page.
  page = await ctx.newPage();
  await page.goto(base + '/');
  assert.equal(await page.inputValue('#edtuser'), 'admin');
  assert.equal(await page.isChecked('#cbrememberme input'), true);
  assert.equal(await page.inputValue('#edtpassword'), '');
  assert.ok(!(await page.content()).includes(pw.admin));
  await page.click('#cbrememberme input');  // untick, keep the remembered password
  await page.click('#btnlogin');
  await page.waitForFunction(() => document.title === 'Tolvane Main Menu');
  const names = (await ctx.cookies()).map((c) => c.name);
  for (const n of ['vostrumremember', 'vostrumname', 'vostrumpwd']) assert.ok(!names.includes(n), n);
  await ctx.close();
});

test('the company list and the CRMCompany cookie', async () => {
  companies([`One=${db1}`, `Two=${db2}`, `Two=${db1}`]);
  const ctx = await browser.newContext();
  const page = await ctx.newPage();
  await page.goto(base + '/');
  assert.equal(await page.isVisible('#companylist'), true);
  assert.deepEqual(await page.locator('#companylist option').allTextContents(), ['-- No Selection --', 'One', 'Two', 'Two']);
  // The browser sees positions only, never the database paths.
  assert.ok(!(await page.content()).includes(db2));
  assert.equal(await page.locator('#companylist option:checked').textContent(), 'One');

  // Company two has no row for admin; the second "Two" is company one again.
  await page.selectOption('#companylist', { index: 2 });
  await tryLogin(page, 'admin', pw.admin);
  assert.match(await failureText(page), /User ID not defined within CRM Database/);
  await page.selectOption('#companylist', { index: 3 });
  await tryLogin(page, 'admin', pw.admin);
  await page.waitForFunction(() => document.title === 'Tolvane Main Menu');
  assert.equal((await ctx.cookies()).find((c) => c.name === 'CRMCompany').value, '2');

  const cases = [['1', 'Two'], ['5', 'One'], ['abc', 'One'], ['-1', '-- No Selection --']];
  for (const [cookie, shown] of cases) {
    await ctx.addCookies([{ name: 'CRMCompany', value: cookie, url: base }]);
    const p = await ctx.newPage();
    await p.goto(base + '/');
    assert.equal(await p.locator('#companylist option:checked').textContent(), shown, cookie);
    await p.close();
  }
  // With no company chosen the login uses the configured database (company one).
  const p = await ctx.newPage();
  await p.goto(base + '/');
  await tryLogin(p, 'service1', pw.service1);
  assert.match(await failureText(p), /User ID not defined within CRM Database/);
  await ctx.close();
  companies(null);
});

test('two tabs of one browser both log in; a page whose token no longer holds says so and logs in on the next click', async () => {
  companies(null);
  const ctx = await browser.newContext();
  const [a, b] = [await ctx.newPage(), await ctx.newPage()];
  await a.goto(base + '/');
  await b.goto(base + '/');
  await tryLogin(a, 'admin', pw.admin);
  await a.waitForFunction(() => document.title === 'Tolvane Main Menu');
  await tryLogin(b, 'sales1', pw.sales1);
  await b.waitForFunction(() => document.title === 'Tolvane Main Menu');
  // Both sessions go on.
  for (const page of [a, b]) {
    await page.reload();
    assert.equal(await page.title(), 'Tolvane Main Menu');
  }
  await ctx.close();

  // The token of the page no longer holds (as after a restart of the server): the page says so,
  // keeps what was typed, and the next click logs in.
  const page = await (await browser.newContext()).newPage();
  await page.goto(base + '/');
  await page.route('**/_s/lp.*/event', (route) => route.continue({ url: route.request().url().replace('/_s/lp.', '/_s/lp.x') }),
    { times: 1 });
  await tryLogin(page, 'admin', pw.admin);
  assert.equal(await failureText(page), 'The login page had expired. Please log in again.');
  assert.equal(await page.inputValue('#edtuser'), 'admin');
  assert.equal(await page.title(), 'Tolvane');
  await page.click('#btnlogin');
  await page.waitForFunction(() => document.title === 'Tolvane Main Menu');
  await page.context().close();
});
