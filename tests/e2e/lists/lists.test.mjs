// The list pages in a browser: from the main menu through a search to a touched entry, for each
// of the four lists, the filter box, and the phone width.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { execFileSync } from 'node:child_process';
import { demoAccounting, demoDatabase, demoPasswords, installation, launchBrowser, loggedInPage, startCrmServer, tearDown } from '../support/e2e.mjs';

let browser, server, base, home, pw;

before(async () => {
  const crm = demoDatabase('e2e_lists.fdb');
  home = await installation('e2e-lists-', crm, 'Branding=Lists & <Test>\n');
  const acc = demoAccounting(home, crm, ['--customers', '50']);
  // 120 customers of one name, for the list's windows of 50.
  const script = 'import sqlite3, sys\nc = sqlite3.connect(sys.argv[1])\n' +
    'c.executemany("INSERT INTO CustomerMaster (CustomerCode, CustomerDesc) VALUES (?, ?)", [("MOR%03d" % i, "Morewood Traders") for i in range(1, 121)])\n' +
    'c.executemany("INSERT INTO DeliveryAddresses (CustomerCode, CustDelivCode) VALUES (?, \'\')", [("MOR%03d" % i,) for i in range(1, 121)])\n' +
    'c.commit()';
  execFileSync('python3', ['-c', script, acc]);
  pw = demoPasswords();
  ({ proc: server, base } = await startCrmServer(home));
  browser = await launchBrowser();
});

after(() => tearDown({ browser, server, home }));

const loggedIn = (viewport) => loggedInPage(browser, base, 'admin', pw.admin, { viewport });

const lists = [
  { button: '#btncustomers', title: 'Customers', edit: '#edtcustomer', text: 'Bright', heading: 'Bright Star Trading', divider: 'Located customers' },
  { button: '#btnsupplier', title: 'CRM Suppliers', edit: '#edtsupplier', text: 'Bolt', heading: 'Bolt & Nut Wholesale...', divider: 'Located suppliers' },
  { button: '#btnprospects', title: 'Prospects', edit: '#edtprospect', text: 'Northern', heading: 'Northern Lights Café...', divider: 'Located prospects', opens: 'Prospect Info' },
  { button: '#btninventory', title: 'CRM Inventory', edit: '#edtinventory', text: 'Toner', heading: null, divider: 'Located Inventory', opens: 'CRM Inventory Info' },
];

test('each list from the main menu: a search by Enter, the count, a touched entry, and home again', async () => {
  const page = await loggedIn({ width: 1024, height: 768 });
  for (const l of lists) {
    await page.click(l.button);
    await page.waitForFunction((t) => document.title === t, l.title);
    await page.fill(l.edit, l.text);
    await page.press(l.edit, 'Enter');   // Enter in the search box searches as "Search" does
    const entry = page.locator('ul[data-role=listview] > li > a').first();
    await entry.waitFor();
    const divider = await page.locator('li[data-role=list-divider]').innerText();
    assert.match(divider, new RegExp(l.divider));
    const shown = await page.locator('ul[data-role=listview] > li > a').count();
    assert.equal(Number(await page.locator('.ui-li-count').innerText()), shown, l.title);
    if (l.heading) assert.equal((await entry.locator('h2').innerText()).trim(), l.heading.endsWith('...') ? l.heading : l.heading.slice(0, 20).trim() + '...');
    // The touch opens the entry's information page where it is installed; elsewhere the menu's
    // notice shows and the list stays.
    await entry.click();
    if (l.opens) await page.waitForFunction((t) => document.title === t, l.opens);
    else await page.waitForFunction((t) => document.title !== t ||
      document.body.innerText.includes('This part of the system is not available yet.'), l.title);
    await page.click('#btnhome');
    await page.waitForFunction(() => document.title === 'Tolvane Main Menu');
  }
  await page.context().close();
});

test('the filter box hides entries, and a search that finds nothing shows a count of 0', async () => {
  const page = await loggedIn({ width: 1024, height: 768 });
  await page.click('#btncustomers');
  await page.waitForFunction(() => document.title === 'Customers');
  await page.fill('#edtcustomer', 'e');
  await page.click('#btnsearch');
  await page.locator('ul[data-role=listview] > li > a').first().waitFor();
  const all = await page.locator('ul[data-role=listview] > li:not(.web-listview-more) > a:visible').count();
  assert.ok(all > 2);
  await page.fill('.web-listview-filter', 'Aberdeen');
  assert.equal(await page.locator('ul[data-role=listview] > li:not(.web-listview-more) > a:visible').count(), 1);
  await page.fill('#edtcustomer', 'no such customer 100%');
  await page.click('#btnsearch');
  await page.waitForFunction(() => document.querySelector('.ui-li-count')?.textContent === '0');
  await page.context().close();
});

test('a long list shows 50 entries and the count; "More" loads the next 50 until all are shown', async () => {
  const page = await loggedIn({ width: 375, height: 740 });
  await page.click('#btncustomers');
  await page.waitForFunction(() => document.title === 'Customers');
  await page.fill('#edtcustomer', 'Morewood');
  await page.click('#btnsearch');
  const entries = page.locator('ul[data-role=listview] > li:not(.web-listview-more) > a');
  const more = page.locator('li.web-listview-more > a');
  await entries.first().waitFor();
  assert.equal(await page.locator('.ui-li-count').innerText(), '120');
  assert.equal(await entries.count(), 50);
  for (const shown of [100, 120]) {
    await more.click();
    await page.waitForFunction((n) => document.querySelectorAll('ul[data-role=listview] > li:not(.web-listview-more) > a').length === n, shown);
  }
  assert.equal(await more.count(), 0, '"More" is gone once every entry is shown');
  const codes = await page.locator('ul[data-role=listview] .ui-li-aside strong:first-child').allInnerTexts();
  const expected = Array.from({ length: 120 }, (_, i) => 'Account: MOR' + String(i + 1).padStart(3, '0'));
  assert.deepEqual(codes.map((c) => c.trim()), expected);
  // The filter box sees the loaded entries too, and an entry of a later window opens.
  await page.fill('.web-listview-filter', 'MOR117');
  assert.equal(await entries.locator('visible=true').count(), 1);
  await entries.locator('visible=true').first().click();
  await page.waitForFunction(() => document.title === 'Customer Contact');
  assert.match(await page.innerText('#lblname'), /\(MOR117\)/);
  await page.context().close();
});

test('a list page reads at phone width without horizontal scrolling', async () => {
  const page = await loggedIn({ width: 375, height: 740 });
  for (const l of lists) {
    await page.click(l.button);
    await page.waitForFunction((t) => document.title === t, l.title);
    await page.fill(l.edit, 'e');
    await page.click('#btnsearch');
    await page.locator('ul[data-role=listview] > li > a').first().waitFor();
    const widths = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
    assert.ok(widths[0] <= widths[1], `${l.title}: content ${widths[0]} px wide at ${widths[1]} px`);
    await page.click('#btnhome');
    await page.waitForFunction(() => document.title === 'Tolvane Main Menu');
  }
  await page.context().close();
});
