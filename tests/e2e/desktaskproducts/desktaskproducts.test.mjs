// The desktop task page's products and serial numbers tabs in a browser at 1366 px: two products
// added through the dialog, a quantity edited in the grid with the footer following, one deleted
// after the question, a serial number linked from the finder, and a sales opportunity made from the
// products, named by the label at the top. Each step is read back from the database.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { crmRow, demoAccounting, demoDatabase, demoPasswords, installation, launchBrowser, loggedInPage, startCrmServer, sysdba, tearDown, until } from '../support/e2e.mjs';

const taskPage = 'QorCRM - Task Maintenance';
const homePage = 'Qor Zorvik CRM - Home';
const task = 'D1000000-0000-4000-8000-000000000002';   // BRI001, admin's, no products (its opportunity link is cleared)
const subject = 'Follow up the chair quotation (overdue)';
let browser, server, base, home, pw, crm;

before(async () => {
  crm = demoDatabase('e2e_desktaskproducts.fdb');
  home = await installation('e2e-desktaskproducts-', crm, '');
  demoAccounting(home, crm, ['--customers', '50']);
  sysdba(crm, `UPDATE TASKS SET OPPID = NULL WHERE NOTEID = '${task}';`);   // the demo links it
  pw = demoPasswords();
  ({ proc: server, base } = await startCrmServer(home));
  browser = await launchBrowser();
});

after(async () => {
  await tearDown({ browser, server, home });
});

const productRow = (code) => `#gridProducts .tabulator-row:not(.tabulator-calcs):has(.tabulator-cell[tabulator-field="PRDCODE"]:text-is("${code}"))`;
const footer = '#gridProducts .tabulator-calcs-bottom [tabulator-field="TOTALPRICE"]';
// The task's one product of the code (crmRow fails unless there is exactly one).
const stored = (code) => crmRow(crm, { qty: 'PRDQTY', price: 'PRDPRICE', details: 'PRDDETAILS' },
  `TASKPRODUCTS WHERE NOTEID = '${task}' AND PRDCODE = '${code}'`);

async function openTask() {
  const page = await loggedInPage(browser, base, 'admin', pw.admin, { viewport: { width: 1366, height: 900 } });
  await page.click('#btngodesktop');
  await page.waitForFunction((t) => document.title === t, homePage);
  await page.locator('#gridtasks').getByText(subject).click();
  await page.click('#btnTask');
  await page.waitForFunction((t) => document.title === t, taskPage);
  await page.locator('#btnsave').waitFor();
  return page;
}

async function addProduct(page, code) {
  await page.click('#btnPrdNew');
  await page.locator('#dlgProduct').waitFor({ state: 'visible' });
  const filter = page.locator('#prdFinder .tabulator-col[tabulator-field="ITEMCODE"] input');
  await filter.fill(code);
  await filter.press('Enter');
  const row = page.locator(`#prdFinder .tabulator-row:has(.tabulator-cell[tabulator-field="ITEMCODE"]:text-is("${code}"))`);
  await row.waitFor();
  // the filtered rows only (the dialog first shows the first page of every item)
  await page.waitForFunction((c) => [...document.querySelectorAll('#prdFinder .tabulator-row')]
    .every((r) => r.textContent.includes(c)), code);
  await row.click();
  await page.click('#btnAddProduct');
  await page.locator('#dlgProduct').waitFor({ state: 'hidden' });
  await page.locator(productRow(code)).waitFor();
}

test('products, serial numbers and the opportunity of a desktop task', async () => {
  const page = await openTask();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));

  const alerts = [];
  page.on('dialog', (d) => { alerts.push(d.message()); d.accept(); });
  const alerted = async (text) => {
    await until(async () => alerts.includes(text), () => `"${text}" among the alerts ${JSON.stringify(alerts)}`);
  };

  // Delete with no row selected says so.
  await page.getByText('Products on Activity', { exact: true }).click();
  await page.click('#btnprdDelete');
  await alerted('Please, select row!');

  // Two products through the dialog: quantity 1, the inventory's description.
  await addProduct(page, 'PAPER-A4');
  await addProduct(page, 'TONER-12A');
  assert.equal(Number(stored('PAPER-A4').qty), 1);
  assert.equal(Number(stored('TONER-12A').qty), 1);
  assert.notEqual(stored('TONER-12A').details, null);

  // A quantity and a price edited in the grid: the footer follows.
  const edit = async (code, field, value) => {
    await page.locator(`${productRow(code)} .tabulator-cell[tabulator-field="${field}"]`).click();
    const input = page.locator(`${productRow(code)} .tabulator-cell[tabulator-field="${field}"] input`);
    await input.fill(value);
    await input.press('Enter');
  };
  await edit('PAPER-A4', 'PRDPRICE', '1.125');
  await page.locator(footer).filter({ hasText: '1.13' }).waitFor();
  await edit('PAPER-A4', 'PRDQTY', '40');
  await page.locator(footer).filter({ hasText: '45.00' }).waitFor();
  await edit('TONER-12A', 'PRDPRICE', '1150');
  await page.locator(footer).filter({ hasText: '1,195.00' }).waitFor();
  assert.equal(Number(stored('PAPER-A4').qty), 40);
  assert.equal(await page.textContent(`${productRow('PAPER-A4')} [tabulator-field="TOTALPRICE"]`), '45.00');

  // Delete asks first, and "Yes" deletes the product.
  await page.locator(`${productRow('TONER-12A')} [tabulator-field="TOTALPRICE"]`).click();
  await page.click('#btnprdDelete');
  await page.locator('.ui-dialog:visible', { hasText: 'Delete the selected product?' }).waitFor();
  await page.locator('.ui-dialog:visible button', { hasText: 'Yes' }).click();
  await page.locator(productRow('TONER-12A')).waitFor({ state: 'detached' });
  await page.locator(footer).filter({ hasText: '45.00' }).waitFor();
  assert.equal(crmRow(crm, { n: 'COUNT(*)' }, `TASKPRODUCTS WHERE NOTEID = '${task}'`).n, '1');

  // A serial number linked from the finder (it opens on the account's serial numbers).
  await page.getByText('Assign Serial Numbers', { exact: true }).click();
  await page.click('#btnaddserialNo');
  await page.locator('#dlgPrdSerial').waitFor({ state: 'visible' });
  assert.ok(await page.isChecked('input[data-v=rblinkaccount]'));
  await page.check('input[data-v=rball]');
  const unit = page.locator('#gridserial .tabulator-row', { hasText: 'LT15-0001' });
  await unit.waitFor();
  await unit.click();
  await page.click('#btnSerialAdd');
  await page.locator('#gridtaskSerialno .tabulator-row', { hasText: 'LT15-0001' }).waitFor();
  assert.equal(crmRow(crm, { n: 'COUNT(*)' }, `TASKSERIAL WHERE NOTEID = '${task}'`).n, '1');

  // The opportunity from the products; the label names it.
  await page.getByText('Products on Activity', { exact: true }).click();
  await page.click('#btnprdCreateOpp');
  await page.locator('#lblSalesOpp', { hasText: 'Linked to Sales Opportunity: ' }).waitFor();
  const opp = crmRow(crm, { id: 'T.OPPID', ref: 'H.REFERENCE', sales: 'H.SALES' },
    `TASKS T JOIN OPPHEADER H ON H.ID = T.OPPID WHERE T.NOTEID = '${task}'`);
  assert.equal(await page.textContent('#lblSalesOpp'), `Linked to Sales Opportunity: ${opp.ref}`);
  assert.equal(Number(opp.sales), 45);

  // A second time: the alert names the opportunity.
  await page.click('#btnprdCreateOpp');
  await alerted(`Task is already linked to a sales opportunity ${opp.ref}`);
  assert.deepEqual(errors, []);
  await page.context().close();
});
