/* Browser side of the layer's larger controls: the PDF viewer, uploads of several files, the
   rich-text editor and the smaller desktop controls. runtime.js calls webWidgets(root) for every
   part of the page it draws. */
(function () {
  'use strict';

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function button(cls, text, title, onclick) {
    var b = el('button', cls, text);
    b.type = 'button';
    if (title) b.title = title;
    b.onclick = onclick;
    return b;
  }

  function sameOrigin(url) {
    try { return new URL(url, location.href).origin === location.origin; } catch (e) { return false; }
  }

  function saveBlob(blob, name) {
    var href = URL.createObjectURL(blob);
    var a = el('a');
    a.href = href;
    a.download = name || '';
    a.style.display = 'none';
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () { URL.revokeObjectURL(href); }, 60000);
  }

  // ---- PDF viewer (pdf.js, loaded on first use) ----
  var pdfjs = null;
  function loadPdfjs() {
    if (!pdfjs) {
      pdfjs = import('/lib/pdfjs/pdf.min.mjs').then(function (lib) {
        lib.GlobalWorkerOptions.workerSrc = '/lib/pdfjs/pdf.worker.min.mjs';
        return lib;
      });
    }
    return pdfjs;
  }

  var zooms = [0.5, 0.75, 1, 1.25, 1.5, 2, 3];

  function initPdf(box) {
    if (box.webPdf) return;
    box.webPdf = true;
    box.textContent = '';
    var src = box.getAttribute('data-src');
    if (!src) return;
    var bar = el('div', 'web-pdf-bar');
    var prev = button('web-pdf-prev', '\u25C0', 'Previous page');
    var next = button('web-pdf-next', '\u25B6', 'Next page');
    var pageNo = el('input', 'web-pdf-page');
    pageNo.type = 'number';
    pageNo.min = '1';
    var count = el('span', 'web-pdf-count');
    var out = button('web-pdf-zoomout', '\u2212', 'Zoom out');
    var zin = button('web-pdf-zoomin', '+', 'Zoom in');
    var fit = button('web-pdf-fit', '\u2194', 'Page width');
    var zoomText = el('span', 'web-pdf-zoom');
    var save = button('web-pdf-save', 'Download', 'Save the document');
    [prev, pageNo, count, next, out, zoomText, zin, fit, save].forEach(function (c) { bar.appendChild(c); });
    var view = el('div', 'web-pdf-view');
    var canvas = el('canvas', 'web-pdf-canvas');
    view.appendChild(canvas);
    box.appendChild(bar);
    box.appendChild(view);

    var doc = null, bytes = null, current = 1, scale = 1, fitWidth = true, drawing = null, again = false;
    function draw() {
      if (!doc) return;
      if (drawing) { again = true; return; }
      drawing = doc.getPage(current).then(function (p) {
        var width = view.clientWidth - 20;
        if (fitWidth && width > 50) scale = width / p.getViewport({ scale: 1 }).width;
        var vp = p.getViewport({ scale: scale });
        var ratio = window.devicePixelRatio || 1;
        canvas.width = Math.floor(vp.width * ratio);
        canvas.height = Math.floor(vp.height * ratio);
        canvas.style.width = Math.floor(vp.width) + 'px';
        canvas.style.height = Math.floor(vp.height) + 'px';
        pageNo.value = String(current);
        count.textContent = '/ ' + doc.numPages;
        zoomText.textContent = Math.round(scale * 100) + '%';
        prev.disabled = current <= 1;
        next.disabled = current >= doc.numPages;
        return p.render({ canvasContext: canvas.getContext('2d'), viewport: vp,
          transform: ratio !== 1 ? [ratio, 0, 0, ratio, 0, 0] : null }).promise;
      }).catch(function (e) {
        if (window.web) window.web.notify('The document could not be shown: ' + e.message, 'error');
      }).finally(function () {
        drawing = null;
        box.setAttribute('data-page', String(current));
        if (again) { again = false; draw(); }
      });
    }
    function go(n) {
      if (!doc) return;
      current = Math.min(Math.max(1, n), doc.numPages);
      draw();
    }
    function zoom(dir) {
      var i = 0;
      while (i < zooms.length && zooms[i] < scale - 0.001) i++;
      i = dir > 0 ? (zooms[i] > scale + 0.001 ? i : i + 1) : i - 1;
      scale = zooms[Math.min(Math.max(0, i), zooms.length - 1)];
      fitWidth = false;
      draw();
    }
    prev.onclick = function () { go(current - 1); };
    next.onclick = function () { go(current + 1); };
    pageNo.onchange = function () { go(parseInt(pageNo.value, 10) || 1); };
    out.onclick = function () { zoom(-1); };
    zin.onclick = function () { zoom(1); };
    fit.onclick = function () { fitWidth = true; draw(); };
    save.onclick = function () {
      if (bytes) saveBlob(new Blob([bytes], { type: 'application/pdf' }), box.getAttribute('data-name'));
    };
    if (window.ResizeObserver) {
      var lastWidth = 0;
      new ResizeObserver(function () {
        if (fitWidth && view.clientWidth !== lastWidth) { lastWidth = view.clientWidth; draw(); }
      }).observe(view);
    }

    if (!sameOrigin(src)) { view.textContent = 'Only documents of this application can be shown.'; return; }
    fetch(src, { credentials: 'same-origin' })
      .then(function (r) {
        if (!r.ok) return r.text().then(function (t) { throw new Error(t || ('HTTP ' + r.status)); });
        return r.arrayBuffer();
      })
      .then(function (buf) {
        bytes = buf.slice(0);  // pdf.js takes the buffer it is given
        return loadPdfjs().then(function (lib) { return lib.getDocument({ data: new Uint8Array(buf) }).promise; });
      })
      .then(function (d) { doc = d; box.setAttribute('data-pages', String(d.numPages)); draw(); })
      .catch(function (e) {
        var msg = el('div', 'web-pdf-error', e.message);
        view.replaceChildren(msg);
      });
  }

  // ---- rich-text editor (Quill, loaded on first use) ----
  // The hidden textarea carries the HTML to and from the server; the server cleans what it gets.
  var quill = null;
  function loadQuill() {
    if (!quill) {
      quill = new Promise(function (resolve, reject) {
        var css = el('link');
        css.rel = 'stylesheet';
        css.href = '/lib/quill/quill.snow.css';
        document.head.appendChild(css);
        var js = el('script');
        js.src = '/lib/quill/quill.js';
        js.onload = function () { resolve(window.Quill); };
        js.onerror = function () { quill = null; reject(new Error('The editor could not be loaded.')); };
        document.head.appendChild(js);
      });
    }
    return quill;
  }

  function initEditor(box) {
    if (box.webEditor) return;
    box.webEditor = true;
    var store = box.querySelector('textarea[data-v]');
    var body = box.querySelector('.web-richedit-body');
    if (!store || !body) return;
    body.style.height = (parseInt(box.getAttribute('data-height'), 10) || 200) + 'px';
    loadQuill().then(function (Quill) {
      // Every editor shows the lists a text holds; only some offer the buttons that make them.
      var formats = ['bold', 'italic', 'underline', 'color', 'list'];
      var toolbar = [['bold', 'italic', 'underline'], [{ color: [] }], ['clean']];
      if (box.getAttribute('data-lists') === '1') toolbar.splice(2, 0, [{ list: 'bullet' }, { list: 'ordered' }]);
      var editor = new Quill(body, { theme: 'snow', formats: formats, modules: { toolbar: toolbar } });
      editor.setContents(editor.clipboard.convert({ html: store.value }), 'silent');
      if (box.getAttribute('data-readonly') === '1') editor.enable(false);
      // Quill writes every blank as &nbsp;: plain blanks, so that stored text still wraps; only
      // the blanks after the first of a run stay non-breaking, so that runs of blanks are kept.
      var semantic = function () {
        var html;
        try {
          html = editor.getSemanticHTML();
        } catch (e) {
          // Quill's semantic HTML recurses once per list item, so a list of some thousand items
          // overflows the stack; its own markup (items marked with data-list) says the same.
          html = editor.root.innerHTML;
        }
        return html.replace(/(&nbsp;)+/g, function (run) {
          return ' ' + run.slice(6);
        });
      };
      editor.on('text-change', function () { store.value = semantic(); });
      box.webQuill = editor;
      box.setAttribute('data-ready', '1');
    }).catch(function (e) { if (window.web) window.web.notify(e.message, 'error'); });
  }

  // ---- menu bar: a leaf item sends its position ----
  document.addEventListener('click', function (e) {
    var item = e.target.closest && e.target.closest('[data-wc=menubar] li');
    if (!item) return;
    var bar = item.closest('[data-wc=menubar]');
    if (item.hasAttribute('data-item')) {
      bar.querySelectorAll('.web-menu-open').forEach(function (o) { o.classList.remove('web-menu-open'); });
      if (window.web) window.web.event(bar.id, 'click', item.getAttribute('data-item'));
    } else if (item.querySelector('ul')) {
      item.classList.toggle('web-menu-open');  // drop-downs open on a click too (touch screens)
    }
  });
  document.addEventListener('keydown', function (e) {
    if (e.key === 'Enter' && e.target.closest && e.target.closest('[data-wc=menubar] li > span')) e.target.click();
  });

  // ---- tool buttons: icon and hint on the jQuery UI button ----
  function initTool(b) {
    var $ = window.jQuery;
    if (!$ || !$.fn.button) return;
    var icon = b.getAttribute('data-icon');
    $(b).button({ icon: icon || null, showLabel: !icon || b.getAttribute('data-label') !== '0' });
  }

  // ---- resizable layout panels: drag the edge; sizes kept beside the layout's state cookie ----
  function sizesCookie(layout) {
    var name = layout && layout.getAttribute('data-cookie');
    return name ? name + '_sizes' : '';
  }
  function readSizes(cookie) {
    var m = document.cookie.match(new RegExp('(?:^|; )' + cookie.replace(/[^\w-]/g, '') + '=([^;]*)'));
    var out = {};
    if (m) decodeURIComponent(m[1]).split(',').forEach(function (p) {
      var kv = p.split(':');
      var n = parseInt(kv[1], 10);
      if (kv[0] && n > 0) out[kv[0]] = n;
    });
    return out;
  }
  function initResizable(panel) {
    if (panel.webResizable) return;
    panel.webResizable = true;
    var layout = panel.closest('[data-wc=layout]');
    var cookie = sizesCookie(layout);
    var pos = panel.getAttribute('data-pos');
    var across = pos === 'left' || pos === 'right';       // beside the centre: the width changes
    var grows = pos === 'top' || pos === 'left' ? 1 : -1;  // the edge the splitter sits on
    var extent = function () {
      var r = panel.getBoundingClientRect();
      return Math.round(across ? r.width : r.height);
    };
    var saved = cookie ? readSizes(cookie)[panel.id] : 0;
    if (saved) panel.style.flex = '0 0 ' + saved + 'px';
    panel.style.overflow = 'auto';
    var bar = el('div', 'web-panel-splitter' + (across ? ' web-panel-splitter-across' : ''));
    bar.title = 'Drag to resize';
    if (grows > 0) panel.after(bar); else panel.before(bar);
    bar.addEventListener('pointerdown', function (e) {
      e.preventDefault();
      bar.setPointerCapture(e.pointerId);
      var startAt = across ? e.clientX : e.clientY, start = extent();
      function move(ev) {
        var size = Math.max(20, Math.round(start + grows * ((across ? ev.clientX : ev.clientY) - startAt)));
        panel.style.flex = '0 0 ' + size + 'px';
      }
      function up() {
        bar.removeEventListener('pointermove', move);
        bar.removeEventListener('pointerup', up);
        if (!cookie) return;
        var sizes = readSizes(cookie);
        sizes[panel.id] = extent();
        var v = Object.keys(sizes).map(function (k) { return k + ':' + sizes[k]; }).join(',');
        document.cookie = cookie + '=' + encodeURIComponent(v) + '; path=/; max-age=31536000; SameSite=Lax' +
          (location.protocol === 'https:' ? '; Secure' : '');
      }
      bar.addEventListener('pointermove', move);
      bar.addEventListener('pointerup', up);
    });
  }

  window.webWidgets = function (root) {
    var q = function (sel) {
      var list = Array.prototype.slice.call(root.querySelectorAll(sel));
      if (root.matches && root.matches(sel)) list.unshift(root);
      return list;
    };
    q('[data-wc=pdf]').forEach(initPdf);
    q('[data-wc=richedit]').forEach(initEditor);
    q('button[data-tool]').forEach(initTool);
    q('[data-wc=panel][data-resizable="1"]').forEach(initResizable);
  };
  window.webWidgets.saveBlob = saveBlob;
})();
