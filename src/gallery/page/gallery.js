// The gallery page: the search box, the picture overlay and its keys. Every name and reference is read
// from the page's own text and written back as text only, never as markup.
'use strict';

(function () {
  const entries = Array.from(document.querySelectorAll('li.entry'));
  const sections = Array.from(document.querySelectorAll('section.section'));
  const search = document.getElementById('search');
  const count = document.getElementById('count');
  const nothing = document.getElementById('nothing');
  const overlay = document.getElementById('overlay');
  const stage = document.getElementById('stage');
  const picture = document.getElementById('picture');
  const overlayName = document.getElementById('overlay-name');
  const overlayInfo = document.getElementById('overlay-info');
  const closeButton = document.getElementById('close');
  const zoomButtons = Array.from(overlay.querySelectorAll('button[data-zoom]'));
  const indexOf = new Map(entries.map((entry, i) => [entry, i]));
  const total = entries.length;
  // The entries of each section, by their index: the page writes each inside its section.
  const entriesOf = sections.map((section) =>
    Array.from(section.querySelectorAll('li.entry'), (entry) => indexOf.get(entry)));
  // What the search leaves (1) and what the page shows as hidden (1), kept here so that a filter writes to
  // the page only what changes and never reads it back.
  const left = new Uint8Array(total).fill(1);
  const entryHidden = new Uint8Array(total);
  const sectionHidden = new Uint8Array(sections.length);

  let current = -1;  // the entry shown in the overlay
  let zoom = '1';
  let names = null;  // the texts searched, made at the first search
  let refs = null;
  let lastQuery = '';
  let lastCount = count.textContent;

  // Half-width and full-width forms, and capitals, search alike.
  const fold = (text) => (/^[\x00-\x7f]*$/.test(text) ? text : text.normalize('NFKC')).toLowerCase();
  const textOf = (entry, kind) => entry.querySelector('.' + kind).textContent;

  function makeSearchTexts() {
    if (names !== null) return;
    names = new Array(total);
    refs = new Array(total);
    for (let i = 0; i < total; ++i) {
      // The thumbnail, the name, the reference: the page writes them in this order.
      const parts = entries[i].children;
      names[i] = fold(parts[1].textContent);
      refs[i] = fold(parts[2].textContent);
    }
  }
  const hasPicture = (entry) => entry.querySelector('a.thumb') !== null;

  function countText(shown) {
    const noun = (n) => n + (n === 1 ? ' entry' : ' entries');
    return shown === total ? noun(total) : shown + ' of ' + noun(total);
  }

  function filter() {
    const query = fold(search.value.trim());
    if (query === lastQuery) return;
    lastQuery = query;
    makeSearchTexts();
    let shown = 0;
    for (let s = 0; s < sections.length; ++s) {
      const list = entriesOf[s];
      let shownHere = 0;
      for (const i of list) {
        const show = query === '' || names[i].includes(query) || refs[i].includes(query) ? 1 : 0;
        left[i] = show;
        shownHere += show;
      }
      shown += shownHere;
      // A section that the search empties is hidden whole; its entries are set only once it shows again,
      // so that a search writes to the few sections it leaves rather than to every entry.
      const empty = query !== '' && shownHere === 0 ? 1 : 0;
      if (!empty) {
        for (const i of list) {
          if (entryHidden[i] === left[i]) {
            entryHidden[i] = 1 - left[i];
            entries[i].hidden = entryHidden[i] === 1;
          }
        }
      }
      if (sectionHidden[s] !== empty) {
        sectionHidden[s] = empty;
        sections[s].hidden = empty === 1;
      }
    }
    const text = countText(shown);
    if (text !== lastCount) count.textContent = lastCount = text;
    if (nothing.hidden !== (shown !== 0)) nothing.hidden = shown !== 0;
  }

  // The entries that the overlay steps through: those with a picture that the search leaves.
  function step(from, direction) {
    for (let i = from + direction; i >= 0 && i < total; i += direction) {
      if (left[i] === 1 && hasPicture(entries[i])) return i;
    }
    return from;
  }

  function setAddress(id) {
    const address = location.pathname + location.search + (id ? '#' + id : '');
    try {
      history.replaceState(null, '', address);
    } catch (error) {
      location.hash = id || '';
    }
  }

  function layout() {
    if (current < 0) return;
    const entry = entries[current];
    const width = Number(entry.dataset.width);
    const height = Number(entry.dataset.height);
    // One picture pixel on one screen pixel: CSS pixels are divided by the screen's ratio.
    const ratio = window.devicePixelRatio || 1;
    let scale;
    if (zoom === 'fit') {
      scale = Math.min(stage.clientWidth / width, stage.clientHeight / height);
    } else {
      scale = Number(zoom) / ratio;
    }
    const cssWidth = width * scale;
    const cssHeight = height * scale;
    picture.style.width = cssWidth + 'px';
    picture.style.height = cssHeight + 'px';
    // Whole pixels, so that the picture is not placed between screen pixels.
    picture.style.marginLeft = Math.max(0, Math.floor((stage.clientWidth - cssWidth) / 2)) + 'px';
    picture.style.marginTop = Math.max(0, Math.floor((stage.clientHeight - cssHeight) / 2)) + 'px';
    for (const button of zoomButtons) button.setAttribute('aria-pressed', String(button.dataset.zoom === zoom));
  }

  function setZoom(value) {
    zoom = value;
    layout();
  }

  function open(i) {
    const entry = entries[i];
    if (!entry || !hasPicture(entry)) return;
    current = i;
    picture.src = entry.querySelector('a.thumb').getAttribute('href');
    overlayName.textContent = textOf(entry, 'name');
    overlayInfo.textContent = textOf(entry, 'ref') + ' \u00b7 ' + textOf(entry, 'id');
    const wasHidden = overlay.hidden;
    overlay.hidden = false;
    document.body.classList.add('viewing');
    if (wasHidden) zoom = '1';
    layout();
    setAddress(entry.id);
    if (wasHidden || !overlay.contains(document.activeElement)) closeButton.focus();
  }

  function close() {
    if (current < 0) return;
    const entry = entries[current];
    current = -1;
    overlay.hidden = true;
    document.body.classList.remove('viewing');
    picture.removeAttribute('src');
    setAddress('');
    const link = entry.querySelector('a.thumb');
    if (link) link.focus();
  }

  function openFromAddress() {
    const id = decodeURIComponent(location.hash.slice(1));
    const entry = /^[0-9]+-[0-9]+$/.test(id) ? document.getElementById(id) : null;
    if (entry && indexOf.has(entry)) {
      open(indexOf.get(entry));
    } else if (current >= 0) {
      close();
    }
  }

  search.addEventListener('input', filter);
  search.addEventListener('keydown', (event) => {
    if (event.key === 'ArrowDown' || event.key === 'Enter') {
      const first = step(-1, 1);
      if (first >= 0 && hasPicture(entries[first])) {
        event.preventDefault();
        if (event.key === 'Enter') open(first);
        else entries[first].querySelector('a.thumb').focus();
      }
    }
  });
  document.getElementById('gallery').addEventListener('click', (event) => {
    const link = event.target.closest('a.thumb');
    if (!link) return;
    event.preventDefault();
    open(indexOf.get(link.closest('li.entry')));
  });
  document.getElementById('previous').addEventListener('click', () => open(step(current, -1)));
  document.getElementById('next').addEventListener('click', () => open(step(current, 1)));
  closeButton.addEventListener('click', close);
  for (const button of zoomButtons) button.addEventListener('click', () => setZoom(button.dataset.zoom));
  picture.addEventListener('error', () => {
    if (current >= 0) overlayInfo.textContent += ' \u00b7 the picture could not be loaded';
  });

  document.addEventListener('keydown', (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    if (current < 0) {
      if (event.key === '/' && document.activeElement !== search) {
        event.preventDefault();
        search.focus();
      }
      return;
    }
    const keys = {
      Escape: close,
      ArrowLeft: () => open(step(current, -1)),
      ArrowRight: () => open(step(current, 1)),
      '1': () => setZoom('1'),
      '2': () => setZoom('2'),
      '4': () => setZoom('4'),
      f: () => setZoom('fit'),
      F: () => setZoom('fit'),
    };
    const action = keys[event.key];
    if (action) {
      event.preventDefault();
      action();
    }
  });
  // Focus stays in the overlay while it is open.
  document.addEventListener('focusin', (event) => {
    if (current >= 0 && !overlay.contains(event.target)) closeButton.focus();
  });
  window.addEventListener('resize', layout);
  window.addEventListener('hashchange', openFromAddress);

  // Thumbnails load as they come into sight, but the browser looks at every lazy image that hasn't loaded
  // yet at each frame, which with thousands of entries cost a keystroke of the search more than the search.
  // So a section's thumbnails are handed to the browser only once the section comes near the screen; until
  // then they have no address. Those near the screen now keep theirs.
  const margin = 1000;
  const near = new IntersectionObserver((changes) => {
    for (const change of changes) {
      if (!change.isIntersecting) continue;
      near.unobserve(change.target);
      for (const [img, source] of thumbnailsOf.get(change.target)) img.setAttribute('src', source);
    }
  }, {rootMargin: margin + 'px 0px'});
  const thumbnailsOf = new Map();
  for (const section of sections) {
    const place = section.getBoundingClientRect();
    if (place.bottom >= -margin && place.top <= window.innerHeight + margin) continue;
    const thumbnails =
      Array.from(section.querySelectorAll('img[src]'), (img) => [img, img.getAttribute('src')]);
    for (const [img] of thumbnails) img.removeAttribute('src');
    thumbnailsOf.set(section, thumbnails);
    near.observe(section);
  }

  if (location.hash) openFromAddress();
  filter();
  // The texts to search are made once the page is shown, before the first key is typed.
  setTimeout(makeSearchTexts, 0);
})();
