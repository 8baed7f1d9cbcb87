// The desktop sales opportunity page in a browser at 1366 px: reached from the desktop home page,
// The desktop sales opportunity page in a browser at 1366 px: reached from the desktop home page,
// the title, currency and win percentage changed, formatted notes with bold text, a bulleted and a
// numbered list, Save and a reload that shows them (the lists as lists), a file attached and
// downloaded again, a cost line with a supplier picked in the finder and the totals that follow,
// and Close back to the home page; an amount typed as text refused beside its field while the page
// goes on working.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { crmRow, demoSuite, logIn, selectRow, tearDown } from '../support/e2e.mjs';

const oppPage = 'QorZorvik CRM - Sales Opportunity';
const homePage = 'Qor Zorvik CRM - Home';
const oppId = 'D2000000-0000-4000-8000-000000000002';
let browser, server, base, home, pw, crm;

before(async () => {
  ({ crm, home, pw, server, base, browser } = await demoSuite('desksalesopp'));
});

after(async () => {
  await tearDown({ browser, server, home });
});

async function idle(page) {
  await page.waitForFunction(() => !document.querySelector('#IWCGJQLockIndicator1.on'));
}

// Logs in as admin and opens the opportunity titled `title` from the desktop home page.
async function openOpportunity(page, title) {
  await logIn(page, base, 'admin', pw.admin);
  await page.click('#btngodesktop');
  await page.waitForFunction((t) => document.title === t, homePage);
  await page.locator('#gridSalesOpp').getByText(title).click();
  await page.click('#btnSalesOpp');
  await page.waitForFunction((t) => document.title === t, oppPage);
  await idle(page);
}

async function tab(page, title) {
  await page.locator('[data-v=tabOpps]').getByRole('tab', { name: title, exact: true }).click();
}

test('keep an opportunity with notes, an attachment and a cost line, then Close', async () => {
  const page = await (await browser.newContext({ viewport: { width: 1366, height: 900 }, acceptDownloads: true })).newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await openOpportunity(page, 'Office furniture for Bright Star <HQ>');

  // The header: account, title, currency; the win percentage with spin edit and slider agreeing.
  assert.match(await page.locator('#lblContact').innerText(), /^Contact: Bright Star Trading.*\/BRI001$/);
  assert.equal(await page.inputValue('[data-v=edtTitle]'), 'Office furniture for Bright Star <HQ>');
  await page.fill('[data-v=edtTitle]', 'Furniture & fittings for <HQ>');
  const currencies = await page.locator('[data-v=edtCurrCode] option').allTextContents();
  assert.equal(currencies[0], 'Home Currency');
  assert.ok(currencies.length > 1, 'the accounting currencies are offered');
  await page.selectOption('[data-v=edtCurrCode]', { index: 1 });
  await page.fill('[data-v=edtWinPercent]', '75');
  await page.press('[data-v=edtWinPercent]', 'Tab');
  await page.waitForFunction(() => document.querySelector('[data-v=edtWinPercentSlide]').value === '75');
  await page.evaluate(() => {
    const s = document.querySelector('[data-v=edtWinPercentSlide]');
    s.value = '80';
    s.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await page.waitForFunction(() => document.querySelector('[data-v=edtWinPercent]').value === '80');

  // Formatted notes: a bold word, a bulleted and a numbered list.
  await tab(page, 'Formatted details');
  const editor = page.locator('#edtRTFDetails .ql-editor');
  await editor.waitFor();
  await editor.click();
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Delete');
  await page.keyboard.type('Deliver ');
  await page.keyboard.press('Control+B');
  await page.keyboard.type('before May');
  await page.keyboard.press('Control+B');
  await page.keyboard.press('Enter');
  await page.locator('#edtRTFDetails .ql-list[value=bullet]').click();
  await page.keyboard.type('six desks');
  await page.keyboard.press('Enter');
  await page.keyboard.type('twelve chairs');
  await page.keyboard.press('Enter');
  await page.locator('#edtRTFDetails .ql-list[value=ordered]').click();
  await page.keyboard.type('measure the rooms');
  await page.keyboard.press('Enter');
  await page.keyboard.type('deliver the desks');

  await page.click('#btnSave');
  await page.locator('.web-notify', { hasText: 'The sales opportunity has been saved.' }).waitFor();
  // The rich text is longer than a row's text may be: its parts around what the test looks for.
  const around = (what) => `SUBSTRING(N.RTFDETAIL FROM POSITION('${what}' IN N.RTFDETAIL) - 60 FOR ${60 + what.length})`;
  const stored = crmRow(crm, {
    title: 'H.TITLE', win: 'H.WINPERCENT', curr: 'H.CURRCODE', bold: around('before May'),
    bullet: around('six desks'), numbered: around('deliver the desks'), table: "POSITION('\\listtable' IN N.RTFDETAIL)",
  }, `OPPHEADER H JOIN OPPNOTES N ON N.ID = H.ID WHERE H.ID = '${oppId}'`);
  assert.equal(stored.title, 'Furniture & fittings for <HQ>');
  assert.equal(Number(stored.win), 80);
  assert.notEqual(stored.curr, '0');
  assert.match(stored.bold, /\\b before May$/);
  assert.ok(Number(stored.table) > 0, 'the rich text has a list table');
  assert.match(stored.bullet, /\\ls1\\ilvl0[^\r\n]* six desks$/);
  assert.match(stored.numbered, /\\ls2\\ilvl0[^\r\n]* deliver the desks$/);

  // A reload shows what was stored.
  await page.reload();
  await page.waitForFunction((t) => document.title === t, oppPage);
  assert.equal(await page.inputValue('[data-v=edtTitle]'), 'Furniture & fittings for <HQ>');
  assert.equal(await page.inputValue('[data-v=edtWinPercent]'), '80');
  await tab(page, 'Formatted details');
  await page.locator('#edtRTFDetails .ql-editor strong', { hasText: 'before May' }).waitFor();
  const notesText = await page.locator('#edtRTFDetails .ql-editor').innerText();
  assert.match(notesText, /six desks/);
  assert.match(notesText, /twelve chairs/);
  // The lists come back as lists: the list buttons are active on their lines, Enter continues one.
  const items = (kind) => page.locator(`#edtRTFDetails .ql-editor li[data-list=${kind}]`).allInnerTexts();
  assert.deepEqual(await items('bullet'), ['six desks', 'twelve chairs']);
  assert.deepEqual(await items('ordered'), ['measure the rooms', 'deliver the desks']);
  const active = (kind) => page.locator(`#edtRTFDetails .ql-list[value=${kind}]`).evaluate((b) => b.classList.contains('ql-active'));
  await page.locator('#edtRTFDetails .ql-editor li', { hasText: 'twelve chairs' }).click();
  assert.equal(await active('bullet'), true);
  assert.equal(await active('ordered'), false);
  await page.locator('#edtRTFDetails .ql-editor li', { hasText: 'deliver the desks' }).click();
  assert.equal(await active('ordered'), true);
  await page.keyboard.press('End');
  await page.keyboard.press('Enter');
  await page.keyboard.type('fit the chairs');
  assert.deepEqual(await items('ordered'), ['measure the rooms', 'deliver the desks', 'fit the chairs']);

  // A file attached, then downloaded again.
  await tab(page, 'Attachments');
  const file = path.join(home, 'floor plan.txt');
  fs.writeFileSync(file, 'the floor plan');
  await page.locator('#tabAttachments input[type=file]').first().setInputFiles(file);
  const row = page.locator('#gridDocuments .tabulator-row', { hasText: 'floor plan.txt' });
  await row.waitFor();
  await idle(page);
  await row.click();
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#btngetDocument')]);
  assert.equal(download.suggestedFilename(), 'floor plan.txt');
  assert.equal(fs.readFileSync(await download.path(), 'utf8'), 'the floor plan');

  // A cost line: new, edited in the dialog with a supplier from the finder; the totals follow.
  await tab(page, 'Costings');
  await page.locator('#gridCosts[data-ready="1"]').waitFor();
  const costRows = '#gridCosts .tabulator-row.tabulator-selectable';  // not the totals row
  const before = await page.locator(costRows).count();
  await page.click('#btnNewCost');
  await page.waitForFunction(([sel, n]) => document.querySelectorAll(sel).length === n + 1, [costRows, before]);
  await idle(page);
  await selectRow(page, 'gridCosts', page.locator(costRows).last());
  await page.click('#btnEditCosts');
  await page.locator('#dlgSalesCost').waitFor({ state: 'visible' });
  assert.match(await page.locator('#lblSalesRef').innerText(), /^Cost line for Sales Opportunity: 0+2$/);
  assert.equal(await page.locator('#lblCapturedby').innerText(), 'Captured by: Alex Admin');
  await page.fill('[data-v=edtOriginalCost]', '100');
  await page.fill('[data-v=edtExchRate]', '1.5');
  await page.fill('[data-v=edtMarkUp]', '20');
  await page.press('[data-v=edtMarkUp]', 'Tab');
  await page.waitForFunction(() => document.querySelector('[data-v=edtSellPrice]').value === '180');
  await page.fill('[data-v=edtDescription]', 'Desks from the supplier');
  await page.click('#btnSupplierAct');
  const finder = page.locator('#qorcrmFindergridFinder');
  await finder.locator('.tabulator-row').first().waitFor();
  const supplier = await finder.locator('.tabulator-row').first().locator('.tabulator-cell[tabulator-field="Supplier"]').innerText();
  await finder.locator('.tabulator-row').first().click();
  await page.click('#qorcrmFinderbtnSelect');
  await page.waitForFunction((s) => document.querySelector('[data-v=edtSupplierAct]').value === s, supplier);
  assert.notEqual((await page.locator('#lblSupplierName').innerText()).trim(), '');
  await page.click('#btnOppCostClose');
  await page.locator('#dlgSalesCost').waitFor({ state: 'hidden' });
  await page.locator('#gridCosts .tabulator-row', { hasText: 'Desks from the supplier' }).waitFor();
  await page.locator('#lblCostTotals', { hasText: 'Total selling price: 180.00' }).waitFor();
  const cost = crmRow(crm, { sell: 'SELLPRICE', supplier: 'SUPPLIER', n: 'COUNT(*) OVER ()' },
    `OPPCOST WHERE OPPID = '${oppId}' AND DESCRIPTION = 'Desks from the supplier'`);
  assert.equal(Number(cost.sell), 180);
  assert.equal(cost.supplier, supplier);

  // Close returns to the calling page, the desktop home page.
  await page.click('#btnClose');
  await page.waitForFunction((t) => document.title === t, homePage);
  assert.deepEqual(errors, []);
  await page.context().close();
});

test('an amount that is no number is refused beside its field, and the page goes on saving', async () => {
  const page = await (await browser.newContext({ viewport: { width: 1366, height: 900 } })).newPage();
  const errors = [];
  const failed = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('response', (r) => { if (r.status() >= 500) failed.push(`${r.status()} ${r.url()}`); });
  await openOpportunity(page, crmRow(crm, { title: 'TITLE' }, `OPPHEADER WHERE ID = '${oppId}'`).title);
  const row = () => crmRow(crm, { sales: 'SALES', ext: 'EXTERNALREF' }, `OPPHEADER WHERE ID = '${oppId}'`);
  const before = row();

  // "abc" as the potential sales value: refused at the field, the other input kept, nothing stored.
  await page.fill('[data-v=edtSales]', 'abc');
  await page.fill('[data-v=edtExtRef]', 'EXT-48');
  await page.click('#btnSave');
  await page.locator('[data-error-for=edtSales]',
    { hasText: 'Enter a number from 0 to 99999999999.9999 with at most 4 decimals, written out like 1234.50.' }).waitFor();
  await page.locator('.web-notify', { hasText: 'The sales opportunity could not be saved.' }).waitFor();
  assert.equal(await page.inputValue('[data-v=edtSales]'), 'abc');
  assert.equal(await page.inputValue('[data-v=edtExtRef]'), 'EXT-48');
  assert.deepEqual(row(), before);
  // Nor an amount the DOUBLE PRECISION column would not keep as typed.
  await page.fill('[data-v=edtSales]', '1000000000000000.01');
  await page.click('#btnSave');
  await page.locator('[data-error-for=edtSales]', { hasText: 'with at most 4 decimals.' }).waitFor();
  assert.deepEqual(row(), before);

  // The page keeps answering: a number mends the field, and Save stores it with the other field.
  await page.fill('[data-v=edtSales]', '1250.5');
  await page.click('#btnSave');
  await page.locator('.web-notify', { hasText: 'The sales opportunity has been saved.' }).waitFor();
  await page.locator('[data-error-for=edtSales]').waitFor({ state: 'detached' });
  const after = row();
  assert.equal(Number(after.sales), 1250.5);
  assert.equal(after.ext, 'EXT-48');
  assert.deepEqual(failed, []);
  assert.deepEqual(errors, []);
  await page.context().close();
});

// "% Achievement" takes whole numbers: one with decimals is refused when the user leaves the field,
// not cut, and Save stores nothing until it is mended.
test('a win percentage with decimals is refused, not cut', async () => {
  const page = await (await browser.newContext({ viewport: { width: 1366, height: 900 } })).newPage();
  await openOpportunity(page, crmRow(crm, { title: 'TITLE' }, `OPPHEADER WHERE ID = '${oppId}'`).title);
  const win = () => crmRow(crm, { win: 'WINPERCENT' }, `OPPHEADER WHERE ID = '${oppId}'`).win;
  const before = win();
  for (const typed of ['12.7', '12.345']) {
    await page.fill('[data-v=edtWinPercent]', typed);
    await page.press('[data-v=edtWinPercent]', 'Tab');
    await page.locator('[data-error-for=edtWinPercent]', { hasText: 'Enter a whole number from 0 to 100.' }).waitFor();
    await page.click('#btnSave');
    await page.locator('.web-notify', { hasText: 'The sales opportunity could not be saved.' }).waitFor();
    assert.equal(win(), before);
    await page.evaluate(() => document.querySelectorAll('.web-notify').forEach((n) => n.remove()));
  }
  await page.fill('[data-v=edtWinPercent]', '13');
  await page.press('[data-v=edtWinPercent]', 'Tab');
  await page.locator('[data-error-for=edtWinPercent]').waitFor({ state: 'detached' });
  await page.click('#btnSave');
  await page.locator('.web-notify', { hasText: 'The sales opportunity has been saved.' }).waitFor();
  assert.equal(Number(win()), 13);
  await page.context().close();
});
