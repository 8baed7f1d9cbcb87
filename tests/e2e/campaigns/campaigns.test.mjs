// The campaign activity page in a browser: from the main menu to a running activity, a prospect's
// status and assigned user changed and saved, a task and a sales opportunity created for a
// prospect, and the activity completed; at desktop width, and at phone width without sideways
// scrolling of the page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { demoSuite, logIn, tearDown } from '../support/e2e.mjs';

let browser, server, base, home, pw;

before(async () => {
  ({ home, pw, server, base, browser } = await demoSuite('campaigns', 'Branding=Campaigns\n'));
});

after(() => tearDown({ browser, server, home }));

const alerts = [];

async function loggedIn(viewport) {
  const page = await (await browser.newContext({ viewport })).newPage();
  page.on('dialog', (d) => { alerts.push(d.message()); d.accept(); });
  await logIn(page, base, 'sales1', pw.sales1);
  return page;
}

const running = (page, subject) => page.locator('#cmpactivities tr', { hasText: subject });
const row = (account) => `#itemgrid .tabulator-row:has(.tabulator-cell[tabulator-field="accountnr"]:text-is("${account}"))`;
const cell = (page, account, field) => page.locator(`${row(account)} .tabulator-cell[tabulator-field="${field}"]`);

// Main menu, campaigns, the running activity touched: its campaign's prospects in the grid.
async function openActivity(page, subject = 'Phone the invited buyers') {
  if (await page.title() === 'Tolvane Main Menu') {
    await page.click('#btncampaign');
  }
  await page.waitForFunction(() => document.title === 'Campaign Activities');
  await Promise.all([page.waitForEvent('load'), running(page, subject).locator('a').click()]);
  await page.locator('.crm-cmp-header', { hasText: 'Office furniture week' }).waitFor();
  await page.waitForSelector('#itemgrid[data-ready="1"] .tabulator-row');
}

async function choose(page, account, field, text) {
  await cell(page, account, field).click();
  await page.click(`.tabulator-edit-list .tabulator-edit-list-item span:text-is("${text}")`);
  await page.locator(`${row(account)} .tabulator-cell[tabulator-field="${field}"]:text-is("${text}")`).waitFor();
}

test('a prospect changed and saved, a task and an opportunity created, the activity completed', async () => {
  const page = await loggedIn({ width: 1280, height: 900 });
  await openActivity(page);
  assert.match(await page.locator('#cmpproducts').innerText(), /Executive chair[\s\S]*9800\.00/);
  assert.equal(await cell(page, 'JOH001', 'name').innerText(), 'Johnson & Sons <Pty> Ltd');

  // Status and assigned user of JOH001, saved: the grid is drawn again from the database.
  await choose(page, 'JOH001', 'status', 'Prospect not interested');
  await choose(page, 'JOH001', 'Assigned', 'Sally Sales');
  await Promise.all([page.waitForEvent('load'), page.click('#btnapplyprospect')]);
  await page.waitForSelector('#itemgrid[data-ready="1"] .tabulator-row');
  assert.equal(await cell(page, 'JOH001', 'status').innerText(), 'Prospect not interested');
  assert.equal(await cell(page, 'JOH001', 'Assigned').innerText(), 'Sally Sales');

  // A task for CAP001: the task page, saved, and back here.
  await openActivity(page);
  await cell(page, 'CAP001', 'accountnr').click();
  await page.click('#btnCreateTask');
  await page.waitForSelector('#tasksubject');
  await page.fill('#tasksubject', 'Invite Cape Coastal to the showroom');
  await page.click('#btnsave');
  await page.waitForFunction(() => document.title === 'Campaign Activities');

  // The row now shows its task among the prospect's tasks.
  await openActivity(page);
  await cell(page, 'CAP001', 'accountnr').click();
  await Promise.all([page.waitForEvent('load'), page.click('#btnrefreshtask')]);
  await page.waitForSelector('#taskgrid[data-ready="1"] .tabulator-row');
  assert.match(await page.locator('#taskgrid').innerText(), /Invite Cape Coastal to the showroom/);

  // An opportunity for CAP001 from the campaign's products, then back.
  await cell(page, 'CAP001', 'accountnr').click();
  await page.click('#btnsalesopp');
  await page.waitForFunction(() => document.title === 'Sales Opportunity');
  assert.equal(await page.inputValue('#edtTitle'), 'Office furniture week');
  await page.click('#btnreturn');
  await page.waitForFunction(() => document.title === 'Campaign Activities');
  await openActivity(page);
  assert.match(await cell(page, 'CAP001', 'reference').innerText(), /^\d+$/);

  // The activity completed: the next one of the stage runs now.
  alerts.length = 0;
  await page.click('#btncompleteactivity');
  await running(page, 'Meet the buyers who accepted').waitFor();
  assert.deepEqual(alerts, ['Activity has been completed and the next activity started (if applicable)']);
  assert.equal(await running(page, 'Phone the invited buyers').count(), 0);
  await page.context().close();
});

test('at phone width the page does not scroll sideways; the grids scroll inside themselves', async () => {
  const page = await loggedIn({ width: 375, height: 740 });
  await page.click('#btncampaign');
  await page.waitForFunction(() => document.title === 'Campaign Activities');
  await running(page, 'Call the selected customers').locator('a').click();
  await page.waitForSelector('#itemgrid[data-ready="1"] .tabulator-row');
  const [content, screen] = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
  assert.ok(content <= screen, `content ${content} px wide at ${screen} px`);
  await page.context().close();
});
