/* Browser side of the web layer: submits, asynchronous events and the server's actions. */
(function () {
  'use strict';
  var cfg = null;
  var timers = {};
  var busy = Promise.resolve();
  var $ = window.jQuery;

  function config() {
    if (!cfg) {
      var el = document.getElementById('web-page');
      cfg = el ? JSON.parse(el.textContent) : { base: '/', token: '' };
    }
    return cfg;
  }

  function byId(id) { return document.getElementById(id); }

  function nameOf(el) {
    var c = el.closest('[data-v],[data-wc]');
    return el.getAttribute('data-v') || el.id || (c && (c.getAttribute('data-v') || c.id)) || '';
  }

  function valueOf(el) {
    var kind = el.getAttribute('data-wc');
    if (el.type === 'checkbox' || el.type === 'radio') return el.checked ? '1' : '0';
    if (kind === 'dialog') return ($ && $(el).data('ui-dialog')) ? ($(el).dialog('isOpen') ? '1' : '0') + dialogGeometry(el) : el.getAttribute('data-open');
    if (kind === 'tabs') return ($ && $(el).data('ui-tabs')) ? String($(el).tabs('option', 'active')) : el.getAttribute('data-active');
    // A number or time input holding text it cannot read gives '' as its value: the server gets
    // "?" instead, refuses it beside the field, and the stored value is not cleared.
    if (el.validity && el.validity.badInput) return '?';
    return el.value === undefined ? '' : el.value;
  }

  // ";top;left;width;height" of a dialog the user moved or resized (relative to the window). The
  // size is the outer one, as the dialog's width and height options take it back: after a resize
  // jQuery UI keeps the inner size in those options.
  function dialogGeometry(el) {
    if (!el.webMoved) return '';
    var w = $(el).dialog('widget'), o = w.offset();
    var width = $(el).dialog('option', 'width'), height = $(el).dialog('option', 'height');
    if (typeof width !== 'number' || typeof height !== 'number') return '';  // "auto": nothing to keep
    if (w.is(':visible')) { width = w.outerWidth(); height = w.outerHeight(); }
    return ';' + [o.top - $(window).scrollTop(), o.left - $(window).scrollLeft(), width, height]
      .map(function (n) { return Math.max(0, Math.round(n)); }).join(';');
  }

  function collect(params) {
    var list = document.querySelectorAll('[data-v]');
    for (var i = 0; i < list.length; i++) params.append('v.' + list[i].getAttribute('data-v'), valueOf(list[i]));
    return params;
  }

  function lock(name, on) {
    var el = byId(name || 'web-lock');
    if (el) el.classList.toggle('on', on);
  }

  function submit(target, event, arg) {
    var c = config();
    var form = document.createElement('form');
    form.method = 'post';
    form.action = c.base + 'submit';
    form.style.display = 'none';
    var params = collect(new URLSearchParams());
    params.append('__token', c.token);
    params.append('__target', target || '');
    params.append('__event', event || 'click');
    params.append('__arg', arg || '');
    params.forEach(function (v, k) {
      var input = document.createElement('input');
      input.type = 'hidden';
      input.name = k;
      input.value = v;
      form.appendChild(input);
    });
    document.body.appendChild(form);
    if (c.lockOnSubmit) lock(null, true);
    form.submit();
    return false;
  }

  // The JSON of an answer. A failed one (503 while the database cannot be reached) may still carry
  // the actions or the error text the page shows; else its text is the failure.
  function answerOf(r) {
    if (r.ok) return r.json();
    return r.text().then(function (t) {
      var j = null;
      if ((r.headers.get('Content-Type') || '').indexOf('application/json') === 0) {
        try { j = JSON.parse(t); } catch (e) { j = null; }
      }
      if (j && (j.actions || j.error)) return j;
      throw new Error(t || ('HTTP ' + r.status));
    });
  }

  function post(url, body, lockName) {
    busy = busy.then(function () {
      if (lockName) lock(lockName, true);
      return fetch(url, { method: 'POST', body: body, credentials: 'same-origin' })
        .then(answerOf)
        .then(function (j) { run(j.actions || []); })
        .catch(function (e) { notify('The request failed: ' + e.message, 'error'); })
        .finally(function () { if (lockName) lock(lockName, false); });
    });
    return busy;
  }

  function event(target, ev, arg, lockName) {
    var c = config();
    var params = collect(new URLSearchParams());
    params.append('__token', c.token);
    params.append('__target', target);
    params.append('__event', ev);
    params.append('__arg', arg || '');
    return post(c.base + 'event', params, lockName);
  }

  // The chosen (or dropped) files of an upload control, one request each, one after the other,
  // with their progress beside the control. Files above the size limit are refused here already.
  // In a drop area a file on its way can be cancelled, and one that did not arrive stays listed.
  function upload(input, chosen) {
    var c = config();
    var list = chosen || input.files;
    if (!list || !list.length) return;
    var name = input.getAttribute('data-upload');
    var max = parseInt(input.getAttribute('data-max') || '0', 10);
    var files = Array.prototype.slice.call(list);
    input.value = '';
    var tooLarge = files.filter(function (f) { return max > 0 && f.size > max; });
    if (tooLarge.length) {
      message('The file is larger than the allowed ' + max + ' bytes: ' +
        tooLarge.map(function (f) { return f.name; }).join(', '), 'error');
    }
    var url = c.base + 'upload?t=' + encodeURIComponent(c.token) + '&c=' + encodeURIComponent(name);
    files.filter(function (f) { return tooLarge.indexOf(f) < 0; }).forEach(function (file) {
      var bar = uploadProgress(input, file.name);
      busy = busy.then(function () {
        if (bar.cancelled) return;
        var lockName = input.getAttribute('data-lock');
        if (lockName) lock(lockName, true);
        var fd = new FormData();
        collect(new URLSearchParams()).forEach(function (v, k) { fd.append(k, v); });
        fd.append('file', file, file.name);
        return new Promise(function (resolve) {
          var xhr = new XMLHttpRequest();
          xhr.open('POST', url);
          xhr.responseType = 'json';
          xhr.upload.onprogress = function (e) { if (e.lengthComputable) bar.set(e.loaded / e.total); };
          xhr.onload = function () {
            var acts = xhr.response && xhr.response.actions;
            if (xhr.status === 200 && xhr.response) { bar.remove(); run(acts || []); }
            else if (acts) { bar.fail('The upload of ' + file.name + ' failed.'); run(acts); }   // 503: the page says why
            else bar.fail('The request failed: HTTP ' + xhr.status);
            resolve();
          };
          xhr.onerror = function () { bar.fail('The upload of ' + file.name + ' failed.'); resolve(); };
          xhr.onabort = function () { bar.remove(); resolve(); };
          bar.xhr = xhr;
          xhr.send(fd);
        }).finally(function () { if (lockName) lock(lockName, false); });
      });
    });
  }

  // A line "name [progress]" beside an upload control while its file is on the way. In a drop
  // area the line has a Cancel button, and a file that failed stays with its text and a Remove
  // button; elsewhere a failure is a notice.
  function uploadProgress(input, fileName) {
    var area = input.closest('[data-drop]');
    var holder = area || input.parentNode;
    var line = document.createElement('div');
    line.className = 'web-upload-progress';
    var label = document.createElement('span');
    label.textContent = fileName;
    var bar = document.createElement('progress');
    bar.max = 1;
    bar.value = 0;
    line.appendChild(label);
    line.appendChild(bar);
    function button(text, onClick) {
      var b = document.createElement('button');
      b.type = 'button';
      b.className = 'ui-btn ui-btn-inline ui-mini';
      b.textContent = text;
      b.addEventListener('click', function (e) { e.preventDefault(); onClick(); });
      line.appendChild(b);
      return b;
    }
    var state = {
      set: function (v) { bar.value = v; line.setAttribute('data-progress', String(Math.round(v * 100))); },
      remove: function () { line.remove(); },
      fail: function (text) {
        if (!area) { line.remove(); notify(text, 'error'); return; }
        bar.remove();
        if (cancel) cancel.remove();
        line.classList.add('web-upload-failed');
        var why = document.createElement('span');
        why.className = 'web-upload-failtext';
        why.textContent = area.getAttribute('data-failed');
        line.appendChild(why);
        button(area.getAttribute('data-remove'), function () { line.remove(); });
      }
    };
    var cancel = area ? button(area.getAttribute('data-cancel'), function () {
      state.cancelled = true;
      if (state.xhr) state.xhr.abort(); else line.remove();
    }) : null;
    if (holder) holder.appendChild(line);
    return state;
  }

  // Files dropped on a drop area go to its upload control; one that takes a single file refuses
  // several at once.
  function dropTarget(e) { return e.target.closest ? e.target.closest('[data-drop]') : null; }
  document.addEventListener('dragover', function (e) {
    var area = dropTarget(e);
    if (!area) return;
    e.preventDefault();
    area.classList.add('web-upload-over');
  });
  document.addEventListener('dragleave', function (e) {
    var area = dropTarget(e);
    if (area && !area.contains(e.relatedTarget)) area.classList.remove('web-upload-over');
  });
  document.addEventListener('drop', function (e) {
    var area = dropTarget(e);
    if (!area) return;
    e.preventDefault();
    area.classList.remove('web-upload-over');
    var input = area.querySelector('input[type=file][data-upload]');
    var files = e.dataTransfer && e.dataTransfer.files;
    if (!input || input.disabled || !files || !files.length) return;
    if (files.length > 1 && !input.multiple) { message(area.getAttribute('data-single'), 'error'); return; }
    upload(input, files);
  });

  // Rows for a control that fetches them after the page is drawn (POST .../data). Resolves to
  // the answer {offset, total, rows}, or to null when there is nothing to show: the answer is
  // stale (a newer request of the same control was sent meanwhile, whichever answer arrives
  // first), the server sent the browser elsewhere, or the request failed (then a notice says so).
  var fetchSeq = {};
  function fetchData(control, request) {
    var c = config();
    var seq = (fetchSeq[control] || 0) + 1;
    fetchSeq[control] = seq;
    var current = function () { return fetchSeq[control] === seq; };
    var url = c.base + 'data?t=' + encodeURIComponent(c.token) + '&c=' + encodeURIComponent(control);
    return fetch(url, {
      method: 'POST', credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(request || {})
    })
      .then(answerOf)
      .then(function (j) {
        if (!current()) return null;
        if (j.actions) { run(j.actions); return null; }
        if (j.error) { notify(j.error, 'error'); return null; }
        return j;
      })
      .catch(function (e) {
        if (current()) notify('The request failed: ' + e.message, 'error');
        return null;
      });
  }

  // fn once the calls have paused for ms (250 by default): filtering while the user types.
  function debounce(fn, ms) {
    var timer = null;
    return function () {
      var self = this, args = arguments;
      clearTimeout(timer);
      timer = setTimeout(function () { timer = null; fn.apply(self, args); }, ms === undefined ? 250 : ms);
    };
  }

  function message(html, kind, title, isHtml) {
    var box = document.createElement('div');
    box.className = 'web-message web-message-' + (kind || 'info');
    var text = document.createElement('div');
    text.className = 'web-message-text';
    if (isHtml) text.innerHTML = html; else text.textContent = html;
    box.appendChild(text);
    document.body.appendChild(box);
    if ($ && $.fn.dialog) {
      $(box).dialog({
        modal: true, title: title || '', width: 420, classes: { 'ui-dialog': 'web-message-dialog' },
        buttons: [{ text: 'OK', click: function () { $(this).dialog('close'); } }],
        close: function () { $(this).dialog('destroy'); box.remove(); }
      });
    } else {
      var ok = document.createElement('button');
      ok.textContent = 'OK';
      ok.onclick = function () { box.remove(); };
      box.appendChild(ok);
    }
  }

  function notify(text, kind) {
    var area = byId('web-notify-area');
    if (!area) {
      area = document.createElement('div');
      area.id = 'web-notify-area';
      document.body.appendChild(area);
    }
    var n = document.createElement('div');
    n.className = 'web-notify web-notify-' + (kind || 'info');
    n.textContent = text;
    n.title = 'Click to close';
    n.addEventListener('click', function () { n.remove(); });
    area.appendChild(n);
    clearDialogTitles(area);
    setTimeout(function () { n.remove(); }, 6000);
  }

  // Notices stand below the title bar of an open dialog they would cover, so that the dialog's
  // close button stays in reach while they show.
  function clearDialogTitles(area) {
    area.style.top = '';
    var box = area.getBoundingClientRect(), top = box.top;
    document.querySelectorAll('.ui-dialog-titlebar').forEach(function (bar) {
      var r = bar.getBoundingClientRect();
      if (!r.width || r.right <= box.left || r.left >= box.right || r.top >= top + box.height || r.bottom <= top) return;
      top = r.bottom + 6;
    });
    if (top !== box.top) area.style.top = top + 'px';
  }
  // A dialog opened while notices show: they move off its title bar too.
  if ($) $(document).on('dialogopen', function () {
    var area = byId('web-notify-area');
    if (area && area.firstChild) clearDialogTitles(area);
  });

  // A download: a dialog with the preparing text while the file comes, then the browser saves
  // it; a download that is no longer there or fails says so on this page.
  function download(a) {
    var box = document.createElement('div');
    box.className = 'web-download';
    box.textContent = a.preparing || 'We are preparing your file, please wait...';
    document.body.appendChild(box);
    if ($ && $.fn.dialog) {
      $(box).dialog({ modal: true, width: 420, title: a.title || 'Downloading...',
        classes: { 'ui-dialog': 'web-download-dialog' } });
    }
    function done() {
      if ($ && $(box).data('ui-dialog')) $(box).dialog('destroy');
      box.remove();
    }
    fetch(a.url, { credentials: 'same-origin' })
      .then(function (r) {
        if (r.status === 404) return r.text().then(function (t) { throw { shown: t }; });
        if (!r.ok) throw new Error('HTTP ' + r.status);
        var disp = r.headers.get('Content-Disposition') || '';
        var m = disp.match(/filename\*=UTF-8''([^;]+)/i);
        var name = m ? decodeURIComponent(m[1]) : '';
        return r.blob().then(function (b) { done(); window.webWidgets.saveBlob(b, name); });
      })
      .catch(function (e) {
        done();
        message(e && e.shown ? e.shown : (a.fail || 'There was a problem getting your file, please try again...'),
          'error', a.title || 'Downloading...');
      });
  }

  function teardown(root) {
    if (!$) return;
    $(root).find('[data-wc=dialog]').addBack('[data-wc=dialog]').each(function () {
      if ($(this).data('ui-dialog')) $(this).dialog('destroy');
    });
    $(root).find('[data-wc=timer]').addBack('[data-wc=timer]').each(function () {
      if (timers[this.id]) { clearInterval(timers[this.id]); delete timers[this.id]; }
    });
  }

  function replace(id, html) {
    var old = byId(id);
    if (!old) return;
    var tpl = document.createElement('template');
    tpl.innerHTML = html;
    var fresh = tpl.content.firstElementChild;
    if (!fresh) return;
    teardown(old);
    var oldError = fieldErrorOf(id);
    if (oldError) oldError.remove();
    var current = byId(id);  // a destroyed dialog returns to its place
    var error = fresh.nextElementSibling;
    current.replaceWith(fresh);
    if (error && error.getAttribute('data-error-for') === id) fresh.after(error);
    init(fresh);
  }

  // A question of the server: the answer goes back as an event of the page's confirmations;
  // closing the dialog counts as "no".
  function askConfirm(a) {
    var answered = false;
    function answer(yes) {
      if (answered) return;
      answered = true;
      event(a.target, 'answer', a.id + ':' + (yes ? 'yes' : 'no'));
    }
    if (!($ && $.fn.dialog)) { answer(window.confirm(a.text)); return; }
    var box = document.createElement('div');
    box.className = 'web-confirm';
    box.textContent = a.text;
    document.body.appendChild(box);
    $(box).dialog({
      modal: true, width: 420, classes: { 'ui-dialog': 'web-confirm-dialog' },
      buttons: [
        { text: 'Yes', click: function () { answer(true); $(this).dialog('close'); } },
        { text: 'No', click: function () { answer(false); $(this).dialog('close'); } }
      ],
      close: function () { answer(false); $(this).dialog('destroy'); box.remove(); }
    });
  }

  // The error text a bound control shows beside itself (see replace).
  function fieldErrorOf(id) {
    var next = byId(id) && byId(id).nextElementSibling;
    return next && next.getAttribute('data-error-for') === id ? next : null;
  }

  function run(actions) {
    for (var i = 0; i < actions.length; i++) {
      var a = actions[i];
      switch (a.op) {
        case 'replace': replace(a.id, a.html); break;
        case 'value': { var el = byId(a.id); if (el) el.value = a.value; break; }
        case 'alert': window.alert(a.text); break;
        case 'message': message(a.html, a.kind, a.title, true); break;
        case 'notify': notify(a.text, a.kind); break;
        case 'navigate': window.location.href = a.url; return;
        case 'base': config().base = a.base; break;   // later posts of this page go to a new address
        case 'reload': window.location.reload(); return;
        case 'download': download(a); break;
        case 'open': window.open(a.url, '_blank', 'noopener'); break;
        case 'dialogOpen': if ($) $(byId(a.id)).dialog('open'); break;
        case 'dialogClose': if ($) $(byId(a.id)).dialog('close'); break;
        case 'confirm': askConfirm(a); break;
        default:  // actions of one kind of control (window.webOps[op], e.g. data_grid.js's "gridForm")
          if (window.webOps && Object.prototype.hasOwnProperty.call(window.webOps, a.op)) window.webOps[a.op](a);
          break;
      }
    }
  }

  function initOne(el) {
    var kind = el.getAttribute('data-wc');
    var name = el.id;
    if (kind === 'date' && $ && $.fn.datepicker) {
      var menus = el.getAttribute('data-menus') === '1';
      $(el).datepicker({
        // The server's date format; a two-digit year up to 68 is 20xx, as the server reads it.
        dateFormat: el.getAttribute('data-format') || 'dd/mm/yy', shortYearCutoff: 68,
        changeMonth: menus, changeYear: menus, showWeek: true,
        onSelect: function () {
          if ((el.getAttribute('data-ev') || '').indexOf('select') >= 0) event(name, 'select');
        }
      });
    } else if (kind === 'dialog' && $ && $.fn.dialog) {
      var opts = {
        autoOpen: el.getAttribute('data-open') === '1',
        modal: el.getAttribute('data-modal') === '1',
        title: el.getAttribute('data-title') || '',
        closeOnEscape: el.getAttribute('data-closable') === '1'
      };
      if (el.getAttribute('data-width')) opts.width = parseInt(el.getAttribute('data-width'), 10);
      // A dialog never taller than the window: a lower window gets it as high as it is.
      if (el.getAttribute('data-height'))
        opts.height = Math.min(parseInt(el.getAttribute('data-height'), 10), Math.max(150, window.innerHeight - 8));
      if (el.getAttribute('data-closable') !== '1') opts.classes = { 'ui-dialog': 'web-no-close' };
      if (el.getAttribute('data-top') !== null) {
        el.webMoved = true;  // a place given by the server is sent back like a moved one
        // a window smaller than the place given moves the dialog inside it
        opts.position = { my: 'left top', of: window, collision: 'fit',
          at: 'left+' + el.getAttribute('data-left') + ' top+' + el.getAttribute('data-top') };
      }
      var moved = function () {
        el.webMoved = true;
        if ((el.getAttribute('data-ev') || '').indexOf('move') >= 0) event(name, 'move');
      };
      opts.dragStop = moved;
      opts.resizeStop = moved;
      $(el).dialog(opts);
    } else if (kind === 'tabs' && $ && $.fn.tabs) {
      $(el).tabs({
        active: parseInt(el.getAttribute('data-active') || '0', 10),
        activate: function (e, ui) {
          // A lazy tab page comes with its body once it is picked.
          if (ui.newPanel && ui.newPanel.attr('data-lazy') === '1') event(name, 'load');
          if ((el.getAttribute('data-ev') || '').indexOf('change') >= 0) event(name, 'change');
        }
      });
    } else if (kind === 'button' && $ && $.fn.button) {
      $(el).button();
    } else if (kind === 'timer') {
      if (timers[name]) clearInterval(timers[name]);
      delete timers[name];
      if (el.getAttribute('data-running') === '1') {
        var ms = Math.max(50, parseInt(el.getAttribute('data-interval') || '1000', 10));
        timers[name] = setInterval(function () { event(name, 'timer'); }, ms);
      }
    } else if (kind === 'panel') {
      var size = el.getAttribute('data-size');
      if (size && el.getAttribute('data-pos') !== 'center') el.style.flex = '0 0 ' + size + 'px';
    } else if (kind === 'layout') {
      var closed = (el.getAttribute('data-closed') || '').split(',');
      Array.prototype.forEach.call(el.querySelectorAll(':scope > [data-wc=panel][data-closable="1"], :scope > .web-layout-row > [data-wc=panel][data-closable="1"]'), function (p) {
        if (closed.indexOf(p.id) >= 0) p.classList.add('web-closed');
        var t = document.createElement('button');
        t.type = 'button';
        t.className = 'web-panel-toggle';
        t.textContent = '\u2195';
        t.onclick = function () {
          p.classList.toggle('web-closed');
          var names = [];
          el.querySelectorAll(':scope > .web-closed, :scope > .web-layout-row > .web-closed').forEach(function (c) { names.push(c.id); });
          document.cookie = el.getAttribute('data-cookie') + '=' + encodeURIComponent(names.join(',')) +
            '; path=/; max-age=31536000; SameSite=Lax' + (location.protocol === 'https:' ? '; Secure' : '');
        };
        p.insertBefore(t, p.firstChild);
      });
    }
  }

  function init(root) {
    if (root.hasAttribute && root.hasAttribute('data-wc')) initOne(root);
    var list = root.querySelectorAll('[data-wc]');
    for (var i = 0; i < list.length; i++) initOne(list[i]);
    if (window.webListView) window.webListView(root);
    (window.webControls || []).forEach(function (f) { f(root); });  // controls of their own scripts
    if (window.webWidgets) window.webWidgets(root);
  }

  document.addEventListener('click', function (e) {
    var el = e.target.closest('[data-ev~="click"]');
    if (!el || el.disabled) return;
    e.preventDefault();
    var q = el.getAttribute('data-confirm');
    if (q && !window.confirm(q)) return;
    if (el.getAttribute('data-submit') === '1') submit(nameOf(el), 'click', '');
    else event(nameOf(el), 'click', '', el.getAttribute('data-lock'));
  });

  document.addEventListener('change', function (e) {
    var el = e.target;
    if (el.matches('input[type=file][data-upload]')) { upload(el); return; }
    if (el.matches('[data-ev~="change"]')) event(nameOf(el), 'change', '');
  });

  document.addEventListener('focusin', function (e) {
    if (e.target.matches && e.target.matches('[data-ev~="focus"]')) event(nameOf(e.target), 'focus', '');
  });

  document.addEventListener('focusout', function (e) {
    if (e.target.matches && e.target.matches('[data-ev~="exit"]')) event(nameOf(e.target), 'exit', '');
  });

  document.addEventListener('keydown', function (e) {
    if (e.key !== 'Enter' || !e.target.matches) return;
    if (e.target.matches('[data-ev~="enter"]')) {
      e.preventDefault();
      event(nameOf(e.target), 'enter', '');
    } else if (e.target.matches('[data-enter-click]')) {
      var button = byId(e.target.getAttribute('data-enter-click'));
      if (button) {
        e.preventDefault();
        button.click();
      }
    }
  });

  window.SubmitClickConfirm = function (grid, arg, confirmIt, question) {
    if (confirmIt && question && !window.confirm(question)) return false;
    submit(grid, 'click', arg);
    return false;
  };

  window.web = {
    submit: submit, event: event, run: run, message: message, notify: notify,
    fetchData: fetchData, debounce: debounce
  };

  document.addEventListener('DOMContentLoaded', function () {
    // A page drawn as the answer to a submit (one kept while the database cannot be reached) takes
    // the page's own address, so that a reload or Back asks for the page and not for the submit.
    if (/\/submit$/.test(location.pathname) && window.history.replaceState) window.history.replaceState(null, '', config().base);
    init(document);
    var initial = byId('web-init');
    lock(null, false);
    if (initial) run(JSON.parse(initial.textContent));
  });

  // A page shown again from the browser's history must not stay locked.
  window.addEventListener('pageshow', function () { lock(null, false); });
})();
