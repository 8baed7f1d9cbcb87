// Browser tests of the web layer against the test pages of web_test_server.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startWebTestServer } from '../support/e2e.mjs';

const servers = [];
let browser;

async function startServer(extra = []) {
  const { proc, base: url } = await startWebTestServer(extra);
  servers.push(proc);
  return url;
}

let base, shortBase;

before(async () => {
  base = await startServer();
  // Sessions of this server end after 6 s idle: long enough for a login on a busy machine
  // (a visit that has not logged in ends after the same time), short enough to wait out.
  shortBase = await startServer(['--timeout', '6']);
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  for (const p of servers) p.kill('SIGTERM');
});

async function login(page, user, url = base) {
  await page.goto(url + '/');
  await page.fill('#edtuser', user);
  await page.click('#btnlogin');
  await page.waitForSelector('#lbluser');
  assert.equal(await page.textContent('#lbluser'), user);
}

test('asynchronous login, a notice left for the next page, and submits', async () => {
  const ctx = await browser.newContext();
  const page = await ctx.newPage();
  await page.goto(base + '/');
  assert.equal(await page.textContent('h1'), 'Test & Co');
  await page.click('#btnlogin');  // no user: a message dialog, the page stays
  await page.waitForSelector('.web-message-text');
  assert.equal(await page.textContent('.web-message-text'), ' ** Failed to log in ** No <user> given');
  await page.click('.web-message-dialog button:has-text("OK")');
  await page.fill('#edtuser', 'ann');
  await page.click('#btnlogin');
  await page.waitForSelector('#lbluser');
  assert.match(await page.textContent('.web-notify'), /Logged in as ann/);
  await page.click('#btnsubmit');
  await page.waitForFunction(() => document.querySelector('#lblsubmits').textContent === '1');
  await page.click('#btnsubmit');
  await page.waitForFunction(() => document.querySelector('#lblsubmits').textContent === '2');
  await ctx.close();
});

test('an asynchronous event changes controls without reloading the page', async () => {
  const ctx = await browser.newContext();
  const page = await ctx.newPage();
  await login(page, 'ann');
  await page.evaluate(() => { window.marker = 42; window.echo = document.getElementById('edtecho'); });
  await page.fill('#edtecho', 'hi <b>');
  await page.click('#btnasync');
  await page.waitForFunction(() => document.querySelector('#lblasync').textContent === '1:hi <b>');
  assert.equal(await page.inputValue('#edtecho'), 'hi <b>!');
  assert.equal(await page.evaluate(() => window.marker), 42);
  // a new text alone keeps the element (and its focus); the label was drawn again
  assert.equal(await page.evaluate(() => window.echo === document.getElementById('edtecho')), true);
  await ctx.close();
});

test('a hidden-grid click opens the entry; a forged click is refused', async () => {
  const ctx = await browser.newContext();
  const page = await ctx.newPage();
  await login(page, 'ann');
  await page.fill('#edtcustomer', '*');
  await page.click('#btnsearch');
  await page.waitForSelector('ul[data-role=listview]');
  assert.equal(await page.textContent('.ui-li-count'), '3');
  await page.fill('.web-listview-filter', 'neil');
  assert.equal(await page.locator('ul[data-role=listview] > li:not(.web-filtered)').count(), 2);  // divider + O'Neil
  await page.click('a:has-text("Customer O\'Neil")');
  await page.waitForSelector('#lblcustomer');
  assert.equal(await page.textContent('#lblcustomer'), "Customer: O'Neil");
  await page.click('#btnback');
  await page.waitForSelector('#lbluser');

  await page.fill('#edtcustomer', 'C_0');
  await page.click('#btnsearch');
  await page.waitForSelector('.ui-li-count');
  // A key that was never rendered, and one that was rendered but not in this list.
  for (const forged of ['0_C999', '0_C002']) {
    await Promise.all([page.waitForNavigation(), page.evaluate((k) => SubmitClickConfirm('CUSTOMERLIST', k, true, ''), forged)]);
    await page.waitForSelector('.web-message-text');
    assert.match(await page.textContent('.web-message-text'), /not on the page any more/);
    assert.equal(await page.locator('#lblcustomer').count(), 0);
    await page.click('.web-message-dialog button:has-text("OK")');
  }
  await ctx.close();
});

test('dialog, download and upload', async () => {
  const ctx = await browser.newContext({ acceptDownloads: true });
  const page = await ctx.newPage();
  await login(page, 'ann');
  assert.equal(await page.isVisible('#lbldialog'), false);
  await page.click('#btnopen');
  await page.waitForSelector('#lbldialog', { state: 'visible' });
  assert.equal(await page.textContent('.ui-dialog-title'), 'Test dialog');
  await page.click('#btnclose');
  await page.waitForSelector('#lbldialog', { state: 'hidden' });

  const [download, response] = await Promise.all([page.waitForEvent('download'),
    page.waitForResponse((r) => r.url().includes('/dl/')), page.click('#btndownload')]);
  assert.equal(download.suggestedFilename(), 'Quote Müller 1.pdf');
  const url = response.url();
  const stream = await download.createReadStream();
  let body = '';
  for await (const chunk of stream) body += chunk;
  assert.equal(body, '%PDF-1.4 test');
  const again = await page.evaluate(async (u) => (await fetch(u)).status, url);
  assert.equal(again, 404);  // one-time URL

  await page.setInputFiles('input[data-upload=upfile]',
    { name: 'evil name.txt', mimeType: 'text/plain', buffer: Buffer.from('hello') });
  await page.waitForFunction(() => document.querySelector('#lblupload').textContent !== '');
  assert.equal(await page.textContent('#lblupload'), 'evil name.txt 5 hello');
  await page.setInputFiles('input[data-upload=upfile]',
    { name: 'big.bin', mimeType: 'application/octet-stream', buffer: Buffer.alloc(2048) });
  await page.waitForSelector('.web-message-text');
  assert.match(await page.textContent('.web-message-text'), /larger than the allowed 1024 bytes/);
  await ctx.close();
});

test('two sessions in one browser, each bound to that browser', async () => {
  const ctx = await browser.newContext();
  const a = await ctx.newPage();
  const b = await ctx.newPage();
  await login(a, 'ann');
  await login(b, 'bob');
  assert.notEqual(a.url(), b.url());
  await a.reload();
  await b.reload();
  assert.equal(await a.textContent('#lbluser'), 'ann');
  assert.equal(await b.textContent('#lbluser'), 'bob');

  // The session's address alone is useless in another browser: it gets a new session.
  const other = await browser.newContext();
  const c = await other.newPage();
  await c.goto(a.url());
  await c.waitForSelector('#edtuser');
  assert.notEqual(c.url(), a.url());
  await other.close();

  // Navigation by an asynchronous event; the old page's token then only reloads.
  const old = await a.evaluate(() => JSON.parse(document.getElementById('web-page').textContent));
  await Promise.all([a.waitForNavigation(), a.click('#btninfo')]);
  await a.waitForSelector('#lblcustomer');
  const answer = await a.evaluate(async (cfg) => {
    const r = await fetch(cfg.base + 'event', { method: 'POST',
      body: new URLSearchParams({ __token: cfg.token, __target: 'btnsubmit', __event: 'click' }) });
    const none = await fetch(cfg.base + 'event', { method: 'POST',
      body: new URLSearchParams({ __target: 'btnback', __event: 'click' }) });
    return { actions: (await r.json()).actions, missing: none.status };
  }, old);
  assert.deepEqual(answer.actions, [{ op: 'navigate', url: old.base }]);
  assert.equal(answer.missing, 400);
  await a.reload();
  assert.equal(await a.locator('#lblcustomer').count(), 1);  // nothing happened

  // Logging out sends every later page to the login page.
  await a.click('#btnback');
  await a.waitForSelector('#btnlogout');
  await Promise.all([a.waitForNavigation(), a.click('#btnlogout')]);
  await a.waitForSelector('#edtuser');
  await ctx.close();
});

test('an idle session expires; an ended session starts anew', async () => {
  const ctx = await browser.newContext();
  const page = await ctx.newPage();
  await login(page, 'ann', shortBase);
  const first = page.url();
  await page.waitForTimeout(9000);
  await Promise.all([page.waitForNavigation(), page.click('#btnsubmit')]);
  await page.waitForSelector('#edtuser');
  assert.notEqual(page.url(), first);

  await login(page, 'bob', base);
  const url = page.url();
  await Promise.all([page.waitForNavigation(), page.click('#btnexit')]);
  await page.waitForSelector('#edtuser');  // redirected, and a new visit begins
  assert.notEqual(page.url(), url);
  await page.goto(url);
  await page.waitForSelector('#edtuser');
  assert.notEqual(page.url(), url);
  await ctx.close();
});

test('frame, layout, tabs, pickers, timer, combo, check box, alert and a bound edit', async () => {
  const ctx = await browser.newContext();
  const page = await ctx.newPage();
  await login(page, 'ann');
  await Promise.all([page.waitForNavigation(), page.click('#btnwidgets')]);
  await page.waitForSelector('#pnltop');
  assert.equal(await page.textContent('.frame'), 'Frame for ann: rendered 1 Frame button');
  await page.click('#btnframe');
  await page.waitForFunction(() => document.querySelector('#lblframe').textContent === 'clicked 1');
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('pnltop')).flexBasis), '82px');

  await page.click('a[href="#tabtwo"]');
  await page.waitForFunction(() => document.querySelector('#lblwhich').textContent === 'tab 1');
  assert.equal(await page.isVisible('#lbltabtwo'), true);

  await page.fill('#tmpick', '09:30');
  await page.click('#dtpick');
  await page.click('.ui-datepicker-calendar a:text-is("15")');
  await page.waitForFunction(() => document.querySelector('#lbldate').textContent.startsWith('picked 15/'));
  assert.match(await page.textContent('#lbldate'), /^picked 15\/\d\d\/\d{4} 09:30$/);

  await page.fill('#edtenter', 'typed');
  await page.press('#edtenter', 'Enter');
  await page.waitForFunction(() => document.querySelector('#lblenter').textContent === 'enter:typed');

  await page.selectOption('#cbo', { label: 'B' });
  await page.waitForFunction(() => document.querySelector('#lblcombo').textContent === 'value y');
  assert.equal(await page.inputValue('#cbo'), '1');  // the browser holds positions, not values

  await page.check('#chk input');
  await page.waitForFunction(() => document.querySelector('#lblchk').textContent === 'ticked');
  await page.click('#btnhide');
  await page.waitForSelector('#lblchk', { state: 'hidden' });

  await page.click('#btnstart');
  await page.waitForFunction(() => document.querySelector('#lbltimer').textContent === '3');
  await page.waitForTimeout(800);
  assert.equal(await page.textContent('#lbltimer'), '3');  // the server stopped it

  assert.deepEqual(await page.$$eval('#lst li', (li) => li.map((x) => x.textContent)), ['<b>one</b>', 'two']);
  const seen = new Promise((resolve) => page.once('dialog', async (d) => { resolve(d.message()); await d.accept(); }));
  await page.click('#btnalert');
  assert.equal(await seen, 'Hello <you>');

  assert.equal(await page.inputValue('#dbname'), 'Ann');
  await page.fill('#dbname', 'Anne');
  await page.click('#btnnext');
  await page.waitForFunction(() => document.querySelector('#dbname').value === 'Bob');
  await page.click('#btnprev');
  await page.waitForFunction(() => document.querySelector('#dbname').value === 'Anne');
  await ctx.close();
});

test('a question of the server continues on yes only; a record form keeps input beside its error', async () => {
  const ctx = await browser.newContext();
  const page = await ctx.newPage();
  await login(page, 'ann');
  await Promise.all([page.waitForNavigation(), page.click('#btnform')]);
  await page.waitForSelector('#lbllines');

  await page.click('#btndelete');
  await page.waitForSelector('.web-confirm-dialog');
  assert.equal(await page.textContent('.web-confirm'), 'Delete this line?');
  await page.click('.web-confirm-dialog button:has-text("No")');
  await page.waitForSelector('.web-confirm-dialog', { state: 'detached' });
  await page.click('#btndelete');
  await page.waitForSelector('.web-confirm-dialog');
  // closing is no as well: the answer goes to the server, which deletes nothing
  const answered = page.waitForEvent('requestfinished', (r) => (r.postData() || '').includes('__event=answer'));
  await page.click('.web-confirm-dialog .ui-dialog-titlebar-close');
  await page.waitForSelector('.web-confirm-dialog', { state: 'detached' });
  await answered;
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  assert.equal(await page.textContent('#lbllines'), '3 lines');
  await page.click('#btndelete');
  await page.click('.web-confirm-dialog button:has-text("Yes")');
  await page.waitForFunction(() => document.querySelector('#lbllines').textContent === '2 lines');

  await page.fill('#edtsubject', 'far too long a subject');
  await page.click('#btnsave');
  await page.waitForSelector('[data-error-for="edtsubject"]');
  assert.equal(await page.textContent('[data-error-for="edtsubject"]'), 'At most 10 characters.');
  assert.equal(await page.inputValue('#edtsubject'), 'far too long a subject');
  await page.fill('#edtsubject', '');
  await page.click('#btnsave');
  await page.waitForFunction(() => document.querySelector('[data-error-for="edtsubject"]')?.textContent === 'Enter a subject.');
  assert.equal(await page.locator('[data-error-for="edtsubject"]').count(), 1);  // replaced, not added
  await page.fill('#edtsubject', 'Visit');
  await page.click('#btnsave');
  await page.waitForFunction(() => document.querySelector('#lblsaved').textContent === 'saved Visit');
  assert.equal(await page.locator('[data-error-for="edtsubject"]').count(), 0);
  await ctx.close();
});

test('a list fetches its rows as the user types; a stale answer is dropped; forged tokens and keys are refused', async () => {
  const ctx = await browser.newContext();
  const page = await ctx.newPage();
  await login(page, 'ann');
  await Promise.all([page.waitForNavigation(), page.click('#btndata')]);
  const rows = () => page.$$eval('#people-rows li', (li) => li.map((x) => x.textContent));
  await page.waitForFunction(() => document.querySelectorAll('#people-rows li').length === 20);
  assert.equal(await page.textContent('#people-total'), '300');
  await page.click('#people-more');  // the next window, from the server
  await page.waitForFunction(() => document.querySelectorAll('#people-rows li').length === 40);
  assert.equal((await rows())[39], 'Person 040');

  // Typing sends one request, once the user pauses. The keys go in within one task of the page,
  // so that a slow machine cannot make a pause between them.
  const sent = [];
  const onRequest = (r) => { if (r.url().includes('/data?')) sent.push(JSON.parse(r.postData()).filter.NAME); };
  page.on('request', onRequest);
  await page.evaluate(() => {
    const input = document.getElementById('people-filter');
    for (const ch of 'Person 01') {
      input.value += ch;
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }
  });
  await page.waitForFunction(() => document.getElementById('people-total').textContent === '10');
  assert.deepEqual(sent, ['Person 01']);
  assert.equal((await rows())[0], 'Person 010');
  page.off('request', onRequest);

  // The answer for "Person 2" is held back until the one for "Person 29" has been shown.
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  await page.route('**/data?*', async (route) => {
    const response = await route.fetch();
    if (JSON.parse(route.request().postData()).filter.NAME === 'Person 2') await held;
    await route.fulfill({ response });
  });
  const older = page.waitForRequest((r) => r.url().includes('/data?') && r.postData().includes('"Person 2"'));
  await page.fill('#people-filter', 'Person 2');
  await older;
  await page.fill('#people-filter', 'Person 29');
  await page.waitForFunction(() => document.querySelector('#people-rows li').textContent === 'Person 290');
  const staleArrived = page.waitForEvent('requestfinished', (r) => r.url().includes('/data?') && r.postData().includes('"Person 2"'));
  release();
  await staleArrived;
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));   // the page has handled it
  assert.equal(await page.textContent('#people-total'), '10');  // not the 100 of the stale answer
  assert.equal((await rows()).length, 10);
  await page.unroute('**/data?*');

  // A row the list sent opens; a key it never sent is refused and changes nothing.
  await page.click('#people-rows li:has-text("Person 293")');
  await page.waitForFunction(() => document.getElementById('lblpicked').textContent === 'Person 293');
  await page.evaluate(() => web.event('people', 'click', 'P250'));
  await page.waitForSelector('.web-message-text');
  assert.match(await page.textContent('.web-message-text'), /not on the page any more/);
  await page.click('.web-message-dialog button:has-text("OK")');
  assert.equal(await page.textContent('#lblpicked'), 'Person 293');

  // A forged token gets no rows: the page is sent to reload.
  const answer = await page.evaluate(async () => {
    const cfg = JSON.parse(document.getElementById('web-page').textContent);
    const r = await fetch(cfg.base + 'data?t=' + 'f'.repeat(32) + '&c=people', { method: 'POST', body: '{}' });
    return { body: await r.json(), base: cfg.base };
  });
  assert.deepEqual(answer.body, { actions: [{ op: 'navigate', url: answer.base }] });
  await ctx.close();
});

test('a page that cannot be drawn is no dead end: back, main menu, reload and Back lead on', async () => {
  const ctx = await browser.newContext({ viewport: { width: 375, height: 700 } });
  const page = await ctx.newPage();
  await login(page, 'ann');
  const broken = async () => {
    const [answer] = await Promise.all([
      page.waitForResponse((r) => r.request().method() === 'GET' && r.url().endsWith('/') && r.status() >= 500),
      page.click('#btnbroken'),
    ]);
    await page.waitForSelector('.web-error-text');
    return answer;
  };
  const onMenu = () => page.waitForSelector('#lbluser');

  // The error page: readable on a phone, the failure in plain words, and two ways on.
  const answer = await broken();
  assert.equal(answer.status(), 500);
  assert.equal(await page.textContent('.web-error-text'), 'The request could not be completed. Please try again.');
  assert.equal(await page.getAttribute('meta[name=viewport]', 'content'), 'width=device-width, initial-scale=1');
  assert.deepEqual(await page.locator('.web-error-links a').allInnerTexts(), ['Back', 'Main menu']);
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth));
  // A reload shows the page the user came from.
  await page.reload();
  await onMenu();
  // So does the link back, and the browser's Back button.
  await broken();
  await page.click('.web-error-links a:has-text("Back")');
  await onMenu();
  await broken();
  await page.goBack();
  await onMenu();
  await broken();
  await page.click('.web-error-links a:has-text("Main menu")');
  await onMenu();
  assert.equal(await page.textContent('#lbluser'), 'ann');

  // A page that fails on its own submit is shown again as it was, with the user's input.
  await page.fill('#edtecho', 'typed');
  await page.click('#btnfail');
  await page.waitForSelector('.web-error-text');
  await page.click('.web-error-links a:has-text("Back")');
  await onMenu();
  assert.equal(await page.inputValue('#edtecho'), 'typed');
  await page.click('#btnsubmit');   // and it goes on working
  await page.waitForFunction(() => document.querySelector('#lblsubmits').textContent === '1');
  await ctx.close();
});
