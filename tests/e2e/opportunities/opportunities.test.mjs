// The sales opportunity pages in a browser: from the main menu through the list to an
// opportunity, adding an item line at its proposed price, editing the lines, saving, and the list
// showing the new total; the quote printed; a document uploaded and downloaded; the phone width.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { demoSuite, logIn, tearDown } from '../support/e2e.mjs';

let browser, server, base, home, pw;

before(async () => {
  ({ home, pw, server, base, browser } = await demoSuite('opportunities', 'Branding=Opportunities\n'));
});

after(() => tearDown({ browser, server, home }));

async function loggedIn(viewport) {
  const page = await (await browser.newContext({ viewport, acceptDownloads: true })).newPage();
  page.on('dialog', (d) => d.accept());
  await logIn(page, base, 'admin', pw.admin);
  return page;
}

// Opens the opportunity whose list heading starts with `heading` from the main menu.
async function openOpportunity(page, heading) {
  await page.click('#btnsalesops');
  await page.waitForFunction(() => document.title === 'CRM Sales Opp');
  await page.locator('ul[data-role=listview] > li > a', { hasText: heading }).click();
  await page.waitForFunction(() => document.title === 'Sales Opportunity');
}

const total = async (page) => Number(await page.locator('#opplinetotal').innerText());
const gridRows = (page) => page.locator('#itemgrid .tabulator-row');

test('main menu, list, entry: an item line at its proposed price, all lines edited, saved, and the list shows the new total', async () => {
  const page = await loggedIn({ width: 1024, height: 900 });
  await openOpportunity(page, 'Office furni');
  const before = await total(page);
  assert.equal(before, 32640);   // 6 chairs at 3,200 less 5 %, 3 desks at 4,800

  await page.click('#btnaddproduct');
  await page.fill('#edtitemcode', 'toner-12a');   // the code filter, upper-cased by the page
  await page.click('#btnsearchproduct');
  const row = gridRows(page).first();
  await row.waitFor();
  const price = Number(await row.locator('[tabulator-field=price]').innerText());
  assert.ok(price > 0, 'a proposed price');
  const addedAlert = page.waitForEvent('dialog');
  await row.locator('[tabulator-field=btnadd] button').click();
  assert.equal((await addedAlert).message(), 'Product has been added');
  await page.click('#btnReturn');
  await page.waitForFunction(() => document.title === 'Sales Opportunity');
  // The line's value: the proposed price, less the discount the account has on the item.
  const added = Math.round((await total(page) - before) * 100) / 100;
  assert.ok(added > 0 && added <= price, `line value ${added} at price ${price}`);
  assert.match(await page.locator('#opplines').innerText(), /TONER-12A/);

  // Edit lines: the new line's quantity becomes 3.
  await page.click('#btnedtline');
  await gridRows(page).first().waitFor();
  const toner = gridRows(page).filter({ hasText: 'TONER-12A' });
  await toner.locator('[tabulator-field=qty]').click();
  await page.keyboard.press('Control+A');
  await page.keyboard.type('3');
  const edited = page.waitForResponse((r) => r.url().endsWith('/event'));
  await page.keyboard.press('Enter');
  await edited;
  await page.click('#btnpost');
  await page.waitForFunction(() => document.title !== '');
  await gridRows(page).filter({ hasText: 'TONER-12A' }).locator('[tabulator-field=qty]', { hasText: '3' }).waitFor();
  await page.click('#btnReturn');
  await page.waitForFunction(() => document.title === 'Sales Opportunity');
  const after = await total(page);
  assert.ok(Math.abs(after - (before + 3 * added)) < 0.02, `total ${after} after 3 at ${added}`);

  const saved = page.waitForResponse((r) => r.url().endsWith('/event'));
  await page.click('#btnsave');
  await saved;
  await page.click('#btnreturn');
  await page.waitForFunction(() => document.title === 'CRM Sales Opp');
  const entry = page.locator('ul[data-role=listview] > li > a', { hasText: 'Office furni' });
  assert.match(await entry.locator('.ui-li-aside').innerText(), new RegExp(after.toFixed(2).replace('.', '\\.')));
  await page.context().close();
});

test('a document is uploaded to the opportunity and downloaded again', async () => {
  const page = await loggedIn({ width: 1024, height: 900 });
  await openOpportunity(page, 'Hardware for');
  await page.click('#btnDocuments');
  await page.waitForFunction(() => document.title === 'Sales Opportunity Documents');
  await page.fill('#edtsubject', 'Floor <plan> & notes');
  const file = path.join(home, 'plan.txt');
  fs.writeFileSync(file, 'the floor plan\n');
  const listed = Number(await page.locator('.ui-li-count').innerText());
  await page.locator('#FileDocument input[type=file]').setInputFiles(file);
  await page.getByText('Document has been uploaded and saved').waitFor();
  // The list shows the new document at once, without leaving the page.
  await page.waitForFunction((n) => document.querySelector('.ui-li-count')?.textContent === String(n), listed + 1);
  const link = page.locator('ul[data-role=listview] > li > a', { hasText: 'Floor <plan> & notes' });
  await link.waitFor();
  const download = page.waitForEvent('download');
  await link.click();
  const saved = path.join(home, 'downloaded.txt');
  assert.equal((await download).suggestedFilename(), 'plan.txt');
  await (await download).saveAs(saved);
  assert.equal(fs.readFileSync(saved, 'utf8'), 'the floor plan\n');
  await page.context().close();
});

test('Print Details saves the opportunity and downloads its quote as a PDF', async () => {
  const page = await loggedIn({ width: 1024, height: 900 });
  await openOpportunity(page, 'Hardware for');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#btnprint')]);
  assert.match(download.suggestedFilename(), /^000000001_[A-Za-z0-9_-]*_\d{14}(_\d+)?\.pdf$/);
  const file = path.join(home, download.suggestedFilename());
  await download.saveAs(file);
  assert.equal(fs.readFileSync(file).subarray(0, 5).toString(), '%PDF-');
  const text = execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' });
  for (const shown of ['QUOTATION', 'Cape Coastal Hardware', 'LAPTOP-15', '30,610.93'])
    assert.ok(text.includes(shown), `${shown}: ${text.slice(0, 400)}`);
  await page.context().close();
});

test('the opportunity pages read at phone width without horizontal scrolling', async () => {
  const page = await loggedIn({ width: 375, height: 740 });
  await openOpportunity(page, 'Office furni');
  const check = async (what) => {
    const widths = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
    assert.ok(widths[0] <= widths[1], `${what}: content ${widths[0]} px wide at ${widths[1]} px`);
  };
  await check('entry');
  for (const button of ['#btnedtline', '#btndelline', '#btnaddproduct', '#btnremarks', '#btnglcode']) {
    await page.click(button);
    await page.waitForFunction(() => document.title !== 'Sales Opportunity');
    await check(button);
    await page.click('#btnReturn');
    await page.waitForFunction(() => document.title === 'Sales Opportunity');
  }
  await page.context().close();
});
