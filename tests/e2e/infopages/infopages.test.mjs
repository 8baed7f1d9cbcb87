// The information pages in a browser: from the customer list to a customer's page with the figures
// of its accounting rows, its tags and contacts, New Task, and the page at phone width; from there to
// the customer's product sales of a range and back; from the supplier list to a supplier's page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { demoAccounting, demoDatabase, demoPasswords, installation, launchBrowser, loggedInPage, startCrmServer, tearDown } from '../support/e2e.mjs';

let browser, server, base, home, pw, accounting;

before(async () => {
  const crm = demoDatabase('e2e_infopages.fdb');
  home = await installation('e2e-infopages-', crm);
  accounting = demoAccounting(home, crm, ['--customers', '50']);
  pw = demoPasswords();
  ({ proc: server, base } = await startCrmServer(home));
  browser = await launchBrowser();
});

after(() => tearDown({ browser, server, home }));

// The first row of a statement on the accounting database, read beside the server.
function accountingRow(sql) {
  const script = 'import sqlite3, sys, json\nc = sqlite3.connect(sys.argv[1])\nprint(json.dumps(c.execute(sys.argv[2]).fetchone()))';
  return JSON.parse(execFileSync('python3', ['-c', script, accounting, sql], { encoding: 'utf8' }));
}
const sum = (stem, last = 13) => Array.from({ length: last }, (_, i) => stem + String(i + 1).padStart(2, '0')).join(' + ');
const money = (v) => v.toFixed(2);

const loggedIn = (viewport) => loggedInPage(browser, base, 'admin', pw.admin, { viewport });

async function openFromList(page, button, listTitle, edit, text, infoTitle) {
  await page.click(button);
  await page.waitForFunction((t) => document.title === t, listTitle);
  await page.fill(edit, text);
  await page.click('#btnsearch');
  const entry = page.locator('ul[data-role=listview] > li > a').first();
  await entry.waitFor();
  await entry.click();
  await page.waitForFunction((t) => document.title === t, infoTitle);
}

// The texts of a grid's cells, in order.
const gridCells = (page, id) => page.evaluate((i) => [...document.querySelectorAll(`#${i} .ui-bar`)].map((e) => e.textContent), id);

test('customer list -> information page with the figures of its accounting rows -> New Task', async () => {
  const page = await loggedIn({ width: 1024, height: 768 });
  await openFromList(page, '#btncustomers', 'Customers', '#edtcustomer', 'Aberdeen', 'Customer Contact');
  assert.equal(await page.innerText('#lblname'), 'Aberdeen Office Supplies (ABE001)');
  assert.match(await page.innerText('#lblcontact'), /^Contact: .+\nPhone: .+\nFax:.*\nCell: .+\nEmail: .+@/);

  const [salesThis, salesLast] = accountingRow(`SELECT ${sum('SalesThis')}, ${sum('SalesLast')} FROM CustomerMaster WHERE CustomerCode = 'ABE001'`);
  const sales = await gridCells(page, 'sales');
  const total = sales.indexOf('Total Sales');
  assert.equal(total, 3 + 12 * 3, 'twelve period rows before the totals');
  assert.deepEqual(sales.slice(total + 1, total + 3), [money(salesThis), money(salesLast)]);

  const [endOfYear, lastYear] = accountingRow(`SELECT ${sum('BalanceLast')} + ${sum('BalanceThis')}, ${sum('BalanceLast')} FROM CustomerMaster WHERE CustomerCode = 'ABE001'`);
  const balances = await gridCells(page, 'balances');
  assert.deepEqual(balances.slice(-3), ['13', money(endOfYear), money(lastYear)]);

  const [openAmount] = accountingRow("SELECT COALESCE(SUM(B.FCDiscountAmount), 0) FROM HistoryHeader A JOIN HistoryLines B ON " +
    "B.DocumentNumber = A.DocumentNumber AND B.DocumentType = A.DocumentType WHERE A.DocumentType = 102 AND A.CustomerCode = 'ABE001' AND B.QtyLeft <> 0");
  const openTotal = await page.evaluate(() => [...document.querySelectorAll('#openorders tbody tr:last-child td')].map((e) => e.textContent));
  assert.deepEqual(openTotal.slice(-3), ['Total', money(openAmount), '\u00a0']);

  assert.deepEqual(await page.locator('.crm-info-tags a').allInnerTexts(), ['Key account', 'Newsletter']);
  const contact = page.locator('#contacts tbody tr', { hasText: 'Decision maker' });
  assert.equal(await contact.count(), 1);
  assert.equal(await page.locator('#contacts tbody tr').first().locator('td').first().innerText(), '001');

  // New Task: the task page once it is installed, else the notice; the information page offers it either way.
  await page.click('#btnnewtask');
  await page.waitForFunction(() => document.title !== 'Customer Contact' ||
    document.body.innerText.includes('This part of the system is not available yet.'));
  await page.context().close();
});

test('an information page reads at phone width without horizontal scrolling', async () => {
  const page = await loggedIn({ width: 375, height: 740 });
  await openFromList(page, '#btncustomers', 'Customers', '#edtcustomer', 'Johnson', 'Customer Contact');
  await page.evaluate(() => document.querySelectorAll('details').forEach((d) => { d.open = true; }));
  const widths = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
  assert.ok(widths[0] <= widths[1], `content ${widths[0]} px wide at ${widths[1]} px`);
  assert.equal(await page.innerText('#lblname'), 'Johnson & Sons <Pty> Ltd (JOH001)');
  await page.click('#btnsearch');
  await page.waitForFunction(() => document.title === 'Customers');
  await page.context().close();
});

test('information page -> product sales of a typed range -> back', async () => {
  const page = await loggedIn({ width: 1024, height: 768 });
  await openFromList(page, '#btncustomers', 'Customers', '#edtcustomer', 'Aberdeen', 'Customer Contact');
  await page.click('#btnSales');
  await page.waitForFunction(() => document.title === 'Customer Product Sales');
  const rows = page.locator('#productsales tbody tr');
  assert.equal(await rows.count(), 1, 'the first render: the total row only');
  assert.equal(await rows.last().locator('td').last().innerText(), '0.00');

  await page.fill('#edtItemStart', 'a');
  await page.fill('#edtItemEnd', 'z');
  await page.click('#btnSearch');
  await page.waitForFunction(() => document.querySelectorAll('#productsales tbody tr').length > 1);
  const [lines, net] = accountingRow("SELECT COUNT(*), SUM(CASE DocumentType WHEN 3 THEN DiscountAmount ELSE -DiscountAmount END) " +
    "FROM HistoryLines WHERE SearchType = 4 AND CustomerCode = 'ABE001' AND DocumentType IN (3, 4) AND ItemCode >= 'A' AND ItemCode <= 'Z'");
  assert.equal(await rows.count(), lines + 1);
  assert.equal(await rows.last().locator('td').last().innerText(), money(net));
  assert.equal(await page.inputValue('#edtItemStart'), 'a');   // the range stays as typed

  await page.click('#btnReturn');
  await page.waitForFunction(() => document.title === 'Customer Contact');
  await page.context().close();
});

test('supplier list -> information page with purchases, tags and contacts -> New Task', async () => {
  const page = await loggedIn({ width: 1024, height: 768 });
  await openFromList(page, '#btnsupplier', 'CRM Suppliers', '#edtsupplier', 'Acme', 'Supplier Info');
  assert.equal(await page.innerText('#lblname'), 'Acme Industrial Supplies (ACM001)');
  assert.deepEqual(await page.locator('.crm-info-tags a').allInnerTexts(), ['Key account']);

  const [thisYear, lastYear] = accountingRow(`SELECT ${sum('SalesThis', 12)}, ${sum('SalesLast', 12)} FROM SupplierMaster WHERE SupplCode = 'ACM001'`);
  const purchases = await gridCells(page, 'purchases');
  const total = purchases.indexOf('Total Sales');
  assert.equal(total, 3 + 12 * 3);
  assert.deepEqual(purchases.slice(total + 1, total + 3), [money(thisYear), money(lastYear)]);

  const contact = page.locator('#contacts tbody tr').first();
  assert.deepEqual((await contact.locator('td').allInnerTexts()).slice(0, 2), ['002', 'Sam <Stores>']);
  assert.equal(await page.locator('#contacts tbody tr').nth(1).innerText(), 'Decision maker');
  assert.equal(await page.locator('#contacts a', { hasText: 'New Task' }).count(), 0);

  await page.click('#btnnewtask');
  await page.waitForFunction(() => document.title !== 'Supplier Info' ||
    document.body.innerText.includes('This part of the system is not available yet.'));
  await page.context().close();
});
