// Quick creation in a browser at phone width: the customer list's "Create Customer", the form, the
// new account's number, a double click that creates one account, and the new customer found in
// the list and opened on its information page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { demoAccounting, demoDatabase, demoPasswords, installation, launchBrowser, loggedInPage, sqliteRows, startCrmServer, tearDown } from '../support/e2e.mjs';

let browser, server, base, home, pw, accounting;

before(async () => {
  const crm = demoDatabase('e2e_quickcreate.fdb');
  home = await installation('e2e-quickcreate-', crm);
  accounting = demoAccounting(home, crm, ['--customers', '50']);
  pw = demoPasswords();
  ({ proc: server, base } = await startCrmServer(home));
  browser = await launchBrowser();
});

after(() => tearDown({ browser, server, home }));

const accountingRows = (sql) => sqliteRows(accounting, sql);

async function fillForm(page, company) {
  await page.fill('#edtfirstname', 'Nomsa');
  await page.fill('#edtlastname', 'Dlamini');
  await page.fill('#edtcompanyname', company);
  await page.fill('#edtcontactnumber', '021 555 0199');
  await page.fill('#edtemail', 'nomsa@quick.test');
  await page.fill('#edtaddress01', '12 Loop Street');
  await page.fill('#edtaddress02', 'Cape Town');
}

// Clicks (or double-clicks) "Create account" and returns the alert's text once the page is back.
async function create(page, click) {
  // The alert comes with the page the click loads, and holds its loading until it is answered:
  // answered at once, or the click, which waits for that page, would wait for ever.
  const shown = new Promise((resolve) => page.once('dialog', async (d) => {
    const text = d.message();
    await d.accept();
    resolve(text);
  }));
  await click();
  const text = await shown;
  await page.waitForSelector('#vwaccountno');
  return text;
}

test('customer list -> Create Customer -> the form -> the new customer on its information page', async () => {
  const page = await loggedInPage(browser, base, 'admin', pw.admin, { viewport: { width: 375, height: 740 } });
  await page.click('#btncustomers');
  await page.waitForFunction(() => document.title === 'Customers');
  await page.click('#btncustomercreate');
  await page.waitForSelector('#edtfirstname');
  assert.equal(await page.innerText('#createheader'), 'Create Customer Account');
  const widths = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
  assert.ok(widths[0] <= widths[1], `content ${widths[0]} px wide at ${widths[1]} px`);
  // The birth date has the template's date picker, in the date form the server reads.
  assert.equal(await page.getAttribute('#edtbirthdate', 'data-role'), 'date');
  assert.match(await page.getAttribute('#edtbirthdate', 'data-format'), /^(?=.*dd)(?=.*mm)(?=.*y).+$/);
  assert.ok(await page.evaluate(() => document.getElementById('edtbirthdate').classList.contains('hasDatepicker')));

  await fillForm(page, 'Zebra Quick Stores');
  const message = await create(page, () => page.click('#btncreate'));
  const match = /^Customer Account Nr (ZEB\d{3}) has been created for Zebra Quick Stores$/.exec(message);
  assert.ok(match, message);
  const code = match[1];
  assert.equal(await page.innerText('#vwaccountno'), `${code}/Zebra Quick Stores`);
  assert.equal(await page.inputValue('#edtcompanyname'), '');
  assert.deepEqual(accountingRows(`SELECT A.CustomerDesc, B.Contact, B.Email FROM CustomerMaster A JOIN DeliveryAddresses B ` +
    `ON B.CustomerCode = A.CustomerCode AND B.CustDelivCode = '' WHERE A.CustomerCode = '${code}'`),
  [['Zebra Quick Stores', 'Nomsa Dlamini', 'nomsa@quick.test']]);

  // A double click creates one account. Both clicks are sent before the first answer comes, so
  // once every request the page sent is answered a second create, had there been one, is done.
  await fillForm(page, 'Double Tap Traders');
  const pending = new Set();
  const sent = (r) => { if (r.method() === 'POST') pending.add(r); };
  const done = (r) => pending.delete(r);
  page.on('request', sent);
  page.on('requestfinished', done);
  page.on('requestfailed', done);
  assert.match(await create(page, () => page.dblclick('#btncreate')), /^Customer Account Nr DOU\d{3} has been created/);
  while (pending.size) await new Promise((r) => setTimeout(r, 20));
  page.off('request', sent);
  assert.deepEqual(accountingRows("SELECT COUNT(*) FROM CustomerMaster WHERE CustomerDesc = 'Double Tap Traders'"), [[1]]);

  // Back to the list, where the new customer is found and opens.
  await page.click('#btnreturn');
  await page.waitForFunction(() => document.title === 'Customers');
  await page.fill('#edtcustomer', 'Zebra Quick');
  await page.click('#btnsearch');
  const entry = page.locator('ul[data-role=listview] > li > a').first();
  await entry.waitFor();
  await entry.click();
  await page.waitForFunction(() => document.title === 'Customer Contact');
  assert.equal(await page.innerText('#lblname'), `Zebra Quick Stores (${code})`);
  assert.match(await page.innerText('#lblcontact'), /Contact: Nomsa Dlamini/);
  await page.context().close();
});
