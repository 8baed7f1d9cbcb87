// The task product pages in a browser at phone width: a task's products listed and edited, items
// added from the grid and from the located-items list, one deleted, and a sales opportunity made
// from them that the opportunity list then shows.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { demoAccounting, demoDatabase, demoPasswords, installation, launchBrowser, startCrmServer, tearDown } from '../support/e2e.mjs';

let browser, server, base, home, pw;

before(async () => {
  const crm = demoDatabase('e2e_taskproducts.fdb');
  home = await installation('e2e-taskproducts-', crm, 'Branding=Task products\n');
  demoAccounting(home, crm, ['--customers', '50']);
  pw = demoPasswords();
  ({ proc: server, base } = await startCrmServer(home));
  browser = await launchBrowser();
});

after(() => tearDown({ browser, server, home }));

async function noHorizontalScrolling(page, what) {
  const [content, screen] = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
  assert.ok(content <= screen, `${what}: content ${content} px wide at ${screen} px`);
}

const gridRows = (page) => page.locator('#itemgrid .tabulator-row:not(.tabulator-calcs)');
const titled = (page, title) => page.waitForFunction((t) => document.title === t, title);

test('products listed, edited, added, deleted, and a sales opportunity created from them', async () => {
  const page = await (await browser.newContext({ viewport: { width: 375, height: 740 } })).newPage();
  const alerts = [];
  page.on('dialog', (d) => { alerts.push(d.message()); d.accept(); });
  await page.goto(base + '/');
  await page.fill('#edtuser', 'admin');
  await page.fill('#edtpassword', pw.admin);
  await page.click('#btnlogin');
  await titled(page, 'Tolvane Main Menu');

  // From the task list to the task and its products.
  await page.click('#btntasks');
  await titled(page, 'CRM Tasks');
  await page.locator('h2', { hasText: 'Quarterly call about paper' }).click();
  await page.waitForSelector('#btnproducts');
  await page.click('#btnproducts');
  await titled(page, 'Task Products');
  await gridRows(page).first().waitFor();
  assert.equal(await gridRows(page).count(), 2);
  assert.match(await page.locator('h3').first().innerText(), /Aberdeen Office Supplies/);
  await noHorizontalScrolling(page, 'task products');

  // The paper's quantity 40 -> 45, applied.
  const paper = gridRows(page).filter({ hasText: 'PAPER-A4' });
  await paper.locator('[tabulator-field=qty]').click();
  await page.keyboard.press('Control+A');
  await page.keyboard.type('45');
  const edited = page.waitForResponse((r) => r.url().endsWith('/event'));
  await page.keyboard.press('Enter');
  await edited;
  await page.click('#btnpost');
  await gridRows(page).filter({ hasText: 'PAPER-A4' }).locator('[tabulator-field=total]', { hasText: '2497.50' }).waitFor();

  // Blue pens added twice from the grid's button (the located-items list only shows where they are).
  await page.click('#btnadd');
  await titled(page, 'Task Product Add');
  await page.fill('#edtitemcode', 'pen-blue');
  await page.click('#btnsearchproduct');
  await gridRows(page).first().waitFor();
  assert.ok(Number(await gridRows(page).first().locator('[tabulator-field=price]').innerText()) > 0, 'a proposed price');
  const fromGrid = page.waitForEvent('dialog');
  await gridRows(page).first().locator('[tabulator-field=btnadd] button').click();
  await fromGrid;
  const again = page.waitForEvent('dialog');
  await gridRows(page).first().locator('[tabulator-field=btnadd] button').click();
  await again;
  await titled(page, 'Task Product Add');
  await noHorizontalScrolling(page, 'task product add');
  await page.click('#btnReturn');
  await titled(page, 'Task Products');
  await gridRows(page).nth(3).waitFor();
  assert.deepEqual(alerts, ['Product has been added', 'Product has been added']);
  assert.equal(await gridRows(page).filter({ hasText: 'PEN-BLUE' }).count(), 2);

  // One pen deleted again, after a yes.
  await page.click('#btndelete');
  await titled(page, 'Task Product Delete');
  await gridRows(page).nth(3).waitFor();
  await noHorizontalScrolling(page, 'task product delete');
  await gridRows(page).filter({ hasText: 'PEN-BLUE' }).first().locator('[tabulator-field=del] button').click();
  await page.locator('.web-confirm-dialog', { hasText: 'Delete this product?' }).waitFor();   // asked first
  await page.locator('.web-confirm-dialog button', { hasText: 'Yes' }).click();
  await page.waitForFunction(() => document.querySelectorAll('#itemgrid .tabulator-row:not(.tabulator-calcs)').length === 3);
  await page.click('#btnReturn');
  await titled(page, 'Task Products');
  await gridRows(page).nth(2).waitFor();
  assert.equal(await gridRows(page).count(), 3);

  // The opportunity: its number shown, the button gone, and the opportunity list has it.
  await page.click('#btncreatesale');
  await page.locator('#lblmessage', { hasText: 'Sales opportunity has been created - ' }).waitFor();
  const reference = (await page.locator('#lblmessage').innerText()).split(' - ')[1].trim();
  assert.ok(reference.length > 0);
  assert.equal(await page.locator('#btncreatesale:visible').count(), 0);
  await page.click('#btnReturn');
  await page.waitForSelector('#tasksubject');
  await page.click('#btnhome');
  await titled(page, 'Tolvane Main Menu');
  await page.click('#btnsalesops');
  await titled(page, 'CRM Sales Opp');
  const entry = page.locator('ul[data-role=listview] > li > a', { hasText: `Reference: ${reference}` });
  await entry.waitFor();
  assert.match(await entry.innerText(), /Quarterly c/);
  await page.context().close();
});
