// The customer desktop: the grid of the tab shown takes the height its panel leaves, so that what
// stands under it (its pager, its navigator's "View") ends above the footer without scrolling.
(function () {
  'use strict';
  var pending = false;

  function px(style, name) { return parseFloat(style[name] || '0') || 0; }

  function fit() {
    pending = false;
    var desk = document.getElementById('layoutdesktop');
    var tabs = document.getElementById('pnldetails');
    if (!desk || !tabs || !window.jQuery) return;
    var panel = window.jQuery(tabs).children('.ui-tabs-panel:visible')[0];
    if (!panel) return;
    var grid = Array.prototype.filter.call(panel.querySelectorAll('[data-wc=grid]'), function (g) {
      return g.webTable && g.offsetParent !== null;
    })[0];
    if (!grid) return;
    var holder = grid.querySelector('.tabulator');
    if (!holder) return;
    // The room left below the tabs inside the desktop region, as if it were not scrolled.
    var ds = getComputedStyle(desk);
    var inner = desk.getBoundingClientRect().top + desk.clientTop + desk.clientHeight - px(ds, 'paddingBottom');
    var bottom = tabs.getBoundingClientRect().bottom + desk.scrollTop + px(getComputedStyle(tabs), 'marginBottom');
    var height = Math.max(150, Math.floor(holder.offsetHeight + inner - bottom));
    if (Math.abs(height - holder.offsetHeight) >= 2) grid.webTable.setHeight(height);
  }

  function later() {
    if (pending) return;
    pending = true;
    window.requestAnimationFrame(fit);
  }

  function start() {
    var tabs = document.getElementById('pnldetails');
    if (!tabs) return;
    // Tabs shown, grids built or drawn again by the server, the window resized.
    new MutationObserver(later).observe(tabs, { childList: true, subtree: true, attributes: true,
      attributeFilter: ['class', 'style', 'data-ready'] });
    window.addEventListener('resize', later);
    if (window.jQuery) window.jQuery(document).on('tabsactivate', later);
    later();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
