// The desktop customer page in a browser at 1366 px: side frame "Customers" -> filter -> pick a
// customer -> each tab -> documents of a range -> one printed into the PDF viewer -> a task opened
// from its tab and an opportunity from its Status link -> back each time. A forged list key and a
// forged document number are refused.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { demoAccounting, demoDatabase, demoPasswords, installation, launchBrowser, loggedInPage, pickerDate, reachPage, selectRow, startCrmServer, tearDown } from '../support/e2e.mjs';

let browser, server, base, home, pw;

before(async () => {
  const crm = demoDatabase('e2e_desktopcustomer.fdb');
  home = await installation('e2e-desktopcustomer-', crm);
  demoAccounting(home, crm, ['--customers', '50']);
  pw = demoPasswords();
  ({ proc: server, base } = await startCrmServer(home));
  browser = await launchBrowser();
});

after(() => tearDown({ browser, server, home }));

const kTitle = 'QorZorvik CRM - Customers';

// The customer desktop through the desktop home page's side frame; fails when either page does not open.
async function customerDesktop(height = 900) {
  const page = await loggedInPage(browser, base, 'admin', pw.admin, { viewport: { width: 1366, height } });
  await page.click('#btngodesktop');
  await reachPage(page, 'Qor Zorvik CRM - Home');
  await page.click('#btncustomer');
  await reachPage(page, kTitle);
  return page;
}

async function pick(page, filter, code) {
  await page.fill('#edtcustfilter', filter);
  const item = `#qorcustlist .web-panel-item[data-key="${code}"]`;
  await page.waitForSelector(item);
  await page.click(item);
}

const tab = (page, title) => page.click(`#pnldetails .ui-tabs-nav a:text-is("${title}")`);
const gridReady = (page, id) => page.waitForSelector(`#${id}[data-ready="1"]`);
const rows = (page, id) => page.$$eval(`#${id} .tabulator-row:not(.tabulator-calcs)`, (r) => r.length);

test('a desktop user works through a customer and its accounting tabs', async () => {
  const page = await customerDesktop();
  await pick(page, 'ABERDEEN', 'ABE001');
  await page.waitForFunction(() => document.querySelector('#vwcustomername').textContent === 'Aberdeen Office Supplies');
  // contacts, tasks and opportunities of the customer
  await gridReady(page, 'gridcontacts');
  assert.ok(await rows(page, 'gridcontacts') > 0);
  await tab(page, 'Tasks');
  await gridReady(page, 'gridtasks');
  assert.ok(await rows(page, 'gridtasks') > 0);
  await tab(page, 'Sales Opportunities');
  await gridReady(page, 'gridsalesopp');
  assert.ok(await rows(page, 'gridsalesopp') > 0);
  for (const title of ['Open Orders', 'Additional Info', 'Balances']) await tab(page, title);
  await gridReady(page, 'gridbalances');
  assert.equal(await rows(page, 'gridbalances'), 14);
  // documents of a wide range, one printed into the viewer
  await tab(page, 'Documents');
  await page.fill('#docdatestart', await pickerDate(page, '#docdatestart', 2000, 1, 1));
  await page.fill('#docdateend', await pickerDate(page, '#docdateend', 2035, 12, 31));
  await page.click('#btndocuments');
  await page.waitForSelector('#griddocuments .tabulator-row:not(.tabulator-calcs) .web-grid-link');
  assert.notEqual(await page.textContent('#griddocuments .tabulator-calcs-bottom [tabulator-field="Total"]'), '');
  await page.click('#griddocuments .tabulator-row .web-grid-link');
  await page.waitForSelector('#dlgpdf', { state: 'visible' });
  await page.click('.ui-dialog:has(#dlgpdf) .ui-dialog-titlebar-close');
  // product sales of the same range
  await tab(page, 'Product Sales');
  await page.fill('#prddatestart', await pickerDate(page, '#prddatestart', 2000, 1, 1));
  await page.fill('#prddateend', await pickerDate(page, '#prddateend', 2035, 12, 31));
  await page.click('#btnload');
  await page.locator('#gridproductsales .tabulator-row:not(.tabulator-calcs)').first().waitFor();
  // a task opens from the Tasks tab, and Cancel comes back (View acts on the row the grid shows selected)
  await tab(page, 'Tasks');
  await selectRow(page, 'gridtasks', page.locator('#gridtasks .tabulator-row .tabulator-cell[tabulator-field="SUBJECT"]').first());
  await page.click('#btnTaskView');
  await reachPage(page, 'QorCRM - Task Maintenance');
  assert.equal(await page.inputValue('[data-v=edtAccount]'), 'ABE001');
  await page.click('#btncancel');
  await reachPage(page, kTitle);
  // an opportunity opens from its Status link, and Close comes back
  await tab(page, 'Sales Opportunities');
  await gridReady(page, 'gridsalesopp');
  const opp = page.locator('#gridsalesopp .tabulator-row:not(.tabulator-calcs)').first();
  const title = await opp.locator('.tabulator-cell[tabulator-field="TITLE"]').innerText();
  await opp.locator('.tabulator-cell[tabulator-field="STATUS"] .web-grid-link').click();
  await reachPage(page, 'QorZorvik CRM - Sales Opportunity');
  assert.match(await page.locator('#lblContact').innerText(), /\/ABE001$/);
  assert.equal(await page.inputValue('[data-v=edtTitle]'), title);
  await page.click('#btnClose');
  await reachPage(page, kTitle);
  await page.context().close();
});

// At 1366 x 768 the grid of a tab takes the height its panel leaves: its pager and "View" stand
// above the footer without scrolling the desktop region.
test('the tabs\' pagers and View buttons stand above the footer at 1366 x 768', async () => {
  const page = await customerDesktop(768);
  await pick(page, 'ABERDEEN', 'ABE001');
  await page.waitForFunction(() => document.querySelector('#vwcustomername').textContent === 'Aberdeen Office Supplies');
  const inView = async (grid, parts) => {
    // The grid is fitted in the frame after it is drawn: first the wait for the fitted grid, then
    // the checks that say what stands where (they fail when the wait ran out).
    await page.waitForFunction(([g, ps]) => {
      const footer = document.querySelector('#layoutbottom').getBoundingClientRect().y;
      return ps.every((p) => {
        const e = document.querySelector(`#${g} ${p}`);
        const b = e && e.getClientRects().length ? e.getBoundingClientRect() : null;
        return b && b.y + b.height <= footer;
      }) && document.querySelector('#layoutdesktop').scrollHeight <= document.querySelector('#layoutdesktop').clientHeight + 1;
    }, [grid, parts]).catch(() => {});
    const footer = (await page.locator('#layoutbottom').boundingBox()).y;
    for (const part of parts) {
      const b = await page.locator(`#${grid} ${part}`).first().boundingBox();
      assert.ok(b && b.y + b.height <= footer, `${grid} ${part} ends above the footer at ${footer}: ${JSON.stringify(b)}`);
    }
    assert.equal(await page.$eval('#layoutdesktop', (d) => d.scrollHeight <= d.clientHeight + 1), true, `${grid}: no scrolling`);
  };
  await tab(page, 'Tasks');
  await gridReady(page, 'gridtasks');
  await inView('gridtasks', ['.web-grid-nav-view']);
  await tab(page, 'Documents');
  await page.fill('#docdatestart', await pickerDate(page, '#docdatestart', 2000, 1, 1));
  await page.fill('#docdateend', await pickerDate(page, '#docdateend', 2035, 12, 31));
  await page.click('#btndocuments');
  await page.waitForSelector('#griddocuments .tabulator-row:not(.tabulator-calcs) .web-grid-link');
  await inView('griddocuments', ['.tabulator-footer', '.web-grid-nav-view']);
  await tab(page, 'Product Sales');
  await page.click('#btnload');
  await gridReady(page, 'gridproductsales');
  await inView('gridproductsales', ['.tabulator-footer', '.web-grid-nav-view']);
  await page.context().close();
});

test('a forged list key and a forged document number are refused', async () => {
  const page = await customerDesktop();
  await page.waitForSelector('#qorcustlist[data-ready="1"]');
  await page.evaluate(() => web.event('qorcustlist', 'click', 'NOSUCH'));
  await page.waitForSelector('.web-message-text');
  assert.match(await page.textContent('.web-message-text'), /not on the page any more/);
  await page.click('.web-message-dialog button:has-text("OK")');
  await pick(page, 'bright', 'BRI001');
  await page.evaluate(() => web.event('griddocuments', 'click:DocumentNumber', 'INV00001'));
  await page.waitForSelector('.web-message-text');
  assert.equal(await page.isVisible('#dlgpdf'), false);
  await page.context().close();
});
