// The inventory item page and the prospect pages in a browser: from each list to its information
// page with the figures the list showed, a new prospect through New -> Save -> its information
// page, and the phone width.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { demoAccounting, demoDatabase, demoPasswords, installation, launchBrowser, loggedInPage, startCrmServer, tearDown } from '../support/e2e.mjs';

let browser, server, base, home, pw;

// A one-pixel PNG.
const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64');

before(async () => {
  const crm = demoDatabase('e2e_prospectitem.fdb');
  const images = fs.mkdtempSync('/tmp/prospectitem-images-');
  home = await installation('e2e-prospectitem-', crm, `Item_Images=${images}\n`);
  fs.renameSync(images, path.join(home, 'images'));
  fs.writeFileSync(path.join(home, 'tolvane.ini'),
    fs.readFileSync(path.join(home, 'tolvane.ini'), 'utf8').replace(images, path.join(home, 'images')));
  fs.writeFileSync(path.join(home, 'images', 'toner.png'), png);
  const acc = demoAccounting(home, crm, ['--customers', '50']);
  execFileSync('python3', ['-c', 'import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); ' +
    'c.execute("UPDATE Inventory SET Picture = \'toner.png\' WHERE ItemCode = \'TONER-12A\'"); c.commit()', acc]);
  pw = demoPasswords();
  ({ proc: server, base } = await startCrmServer(home));
  browser = await launchBrowser();
});

after(() => tearDown({ browser, server, home }));

const loggedIn = (viewport) => loggedInPage(browser, base, 'admin', pw.admin, { viewport });

async function search(page, button, title, edit, text) {
  await page.click(button);
  await page.waitForFunction((t) => document.title === t, title);
  await page.fill(edit, text);
  await page.click('#btnsearch');
  await page.locator('ul[data-role=listview] > li > a').first().waitFor();
}

async function noSideScrolling(page, what) {
  const [content, screen] = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
  assert.ok(content <= screen, `${what}: content ${content} px wide at ${screen} px`);
}

test('an inventory entry opens its item page with the stock the list showed', async () => {
  const page = await loggedIn({ width: 375, height: 740 });
  await search(page, '#btninventory', 'CRM Inventory', '#edtinventory', 'Toner');
  const entry = page.locator('ul[data-role=listview] > li > a', { hasText: 'Item code: TONER-12A' });
  const listed = (await entry.innerText()).match(/Stock on hand: (\S+)/)[1];
  await entry.click();
  await page.waitForFunction(() => document.title === 'CRM Inventory Info');
  assert.equal((await page.locator('#lblItem').innerText()).trim(), 'TONER-12A');
  assert.match(await page.locator('#itemimage').getAttribute('src'), /^data:image\/png;base64,/);
  // The main store's row shows the list's figure; stores 001, 002 and 003 have 18 movement rows
  // each (opening, 13 periods, three totals, a separator) and 11 price rows.
  const main = page.locator('#inventorystock tbody tr', { hasText: 'Main Warehouse' });
  assert.equal(Number((await main.locator('td').nth(1).innerText()).trim()), Number(listed));
  assert.equal(await page.locator('#inventorymovement tbody tr').count(), 54);
  assert.equal(await page.locator('#inventoryprice tbody tr').count(), 33);
  assert.match((await page.locator('#historystock').innerText()).trim(), /^-?\d+\.\d{4}$/);
  await noSideScrolling(page, 'inventory item page');
  await page.click('#btnsearch');
  await page.waitForFunction(() => document.title === 'CRM Inventory');
  await page.context().close();
});

test('a prospect entry opens its information page with contacts and tags', async () => {
  const page = await loggedIn({ width: 375, height: 740 });
  await search(page, '#btnprospects', 'Prospects', '#edtprospect', 'Northern');
  await page.locator('ul[data-role=listview] > li > a').first().click();
  await page.waitForFunction(() => document.title === 'Prospect Info');
  assert.equal((await page.locator('#prospectname').innerText()).trim(), 'Northern Lights Café (NOR001)');
  assert.match(await page.locator('#prospectcard').innerText(), /Nomsa Khumalo/);
  assert.equal((await page.locator('#prospecttags').innerText()).trim(), '<b>Hot</b> lead');
  const contact = page.locator('#prospectcontacts tbody tr', { hasText: 'Piet van Wyk' });
  assert.equal(await contact.count(), 1);
  assert.match(await page.locator('#prospectcontacts').innerText(), /Newsletter/);
  await noSideScrolling(page, 'prospect information page');
  await page.context().close();
});

test('a new prospect: New, a name, Create, contact details, Save, and its information page', async () => {
  const page = await loggedIn({ width: 1024, height: 768 });
  await page.click('#btnprospects');
  await page.waitForFunction(() => document.title === 'Prospects');
  await page.click('#btnnew');
  await page.waitForFunction(() => document.title === 'New Prospect');
  await page.fill('#edtprospectname', 'Browser Made Prospect');
  await page.locator('#edtprospectname').blur();
  await page.waitForFunction(() => document.querySelector('#edtcode').value === 'BRO001');
  await page.click('#btncreateprospect');
  await page.waitForFunction(() => document.title === 'CRM Prospect Edit');
  assert.equal(await page.inputValue('#iwcode'), 'BRO001');
  await page.fill('#edtaddress1', '7 Test Avenue');
  await page.fill('#edtContact', 'Bea Browser');
  await page.fill('#edttelephone', '011 000 7777');
  await page.click('#btnsave');
  await page.getByText('The prospect is saved.').first().waitFor();
  await page.click('#btnSearch');
  await page.waitForFunction(() => document.title === 'Prospects');
  await page.fill('#edtprospect', 'Browser Made');
  await page.click('#btnsearch');
  await page.locator('ul[data-role=listview] > li > a').first().click();
  await page.waitForFunction(() => document.title === 'Prospect Info');
  assert.equal((await page.locator('#prospectname').innerText()).trim(), 'Browser Made Prospect (BRO001)');
  assert.match(await page.locator('#prospectcard').innerText(), /Bea Browser/);
  assert.match(await page.locator('#prospectcard').innerText(), /011 000 7777/);
  // Edit again from the information page.
  await page.click('#btnedit');
  await page.waitForFunction(() => document.title === 'CRM Prospect Edit');
  assert.equal(await page.inputValue('#edtaddress1'), '7 Test Avenue');
  await page.context().close();
});
