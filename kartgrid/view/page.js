// The page of kartgrid view: reads the blocks the page carries, draws the
// shown one point for point into the window, reads out the bytes under the
// pointer, finds the marks, and keeps the points painted here as a change
// list for `kartgrid patch`. Everything runs here, from the page's own
// bytes; nothing is fetched.
'use strict';
(() => {
  const kAnchorBlock = 2;
  const kAnchorMark = 0x40;
  const kMostZoom = 32;
  const kGridZoom = 8;
  // Work done between two turns of the browser's loop, so no task is long.
  const kSliceMs = 25;
  const kListedChanges = 500;
  // Points of a block reduced for a zoom below 1 within one task.
  const kAtOnce = 1 << 22;
  // Marks are blended over the gray at this weight, so a marked point is
  // never a gray.
  const kMarkWeight = 160;
  const kAnchorRgb = [255, 0, 255];
  const kChangeRgb = [0, 255, 255];
  const kBothRgb = [255, 200, 0];

  const root = document.documentElement;
  const $ = (id) => document.getElementById(id);
  const hex = (value, digits) => value.toString(16).toUpperCase().padStart(digits, '0');
  const times = '\u00d7';
  // A turn of the browser's loop, behind whatever else waits (input, a
  // frame, timers), without the clamp of nested timers.
  const yielder = new MessageChannel();
  const waiting = [];
  yielder.port1.onmessage = () => waiting.shift()();
  const Yield = () => new Promise((resolve) => {
    waiting.push(resolve);
    yielder.port2.postMessage(null);
  });

  let facts = null;
  let areaX = 0, areaY = 0, areaWidth = 0, areaHeight = 0;
  let blocks = [];
  let status, mapView, canvas, context, pointText, pointBytes, zoomLevel;
  let otherName = '';

  // The view: device pixels a point, a whole number from 1 up or 1/k below,
  // and where the area's corner lies in the canvas, in whole device pixels,
  // so every point has whole screen places at every zoom.
  const view = { zoom: 1, left: 0, top: 0 };
  let userZoomed = false;
  let shown = null;
  let cursor = null;  // the point read out, in the area's coordinates
  let pinned = null;
  let frame = null;  // the canvas's pixels as last rendered
  let frameValid = false;
  let level = null;  // the shown block reduced for a zoom below 1
  let lut = null;
  const stretch = { low: 0, high: 255 };

  // What was painted: by block, each changed point's byte as the page
  // brought it; strokes for undo and redo.
  const painted = new Map();
  const undoStack = [];
  const redoStack = [];
  let stroke = null;

  function Scale() { return window.devicePixelRatio || 1; }

  function SetState(state, text) {
    root.dataset.state = state;
    status.textContent = text;
  }

  // -- Reading the page's pictures ------------------------------------------

  function Base64Bytes(text) {
    if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(text);
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  // The PNG's bytes from its base64 text, decoded in pieces.
  async function PngBytes(element) {
    const text = element.text.trim();
    if (text.length % 4 !== 0) throw new Error('its picture is cut short');
    let size = text.length / 4 * 3;
    if (text.endsWith('==')) size -= 2; else if (text.endsWith('=')) size -= 1;
    const bytes = new Uint8Array(size);
    const kPiece = 4 << 20;
    for (let at = 0, out = 0; at < text.length; at += kPiece) {
      const piece = Base64Bytes(text.slice(at, at + kPiece));
      bytes.set(piece, out);
      out += piece.length;
      await Yield();
    }
    return bytes;
  }

  // An 8-bit gray PNG of the area, row by row: `into(y)` names where row y
  // goes, and row y - 1 is still there when row y is unfiltered. The
  // browser inflates the data; the rows' filters are undone here.
  async function DecodeGray(element, into, done) {
    const png = await PngBytes(element);
    const data = new DataView(png.buffer);
    const kSignature = [137, 80, 78, 71, 13, 10, 26, 10];
    if (png.length < 8 || kSignature.some((b, i) => png[i] !== b)) throw new Error('its picture is no PNG');
    const inflate = new DecompressionStream('deflate');
    const writer = inflate.writable.getWriter();
    const rows = UnfilterRows(inflate.readable.getReader(), into, done);
    rows.catch(() => {});
    let at = 8;
    let ended = false;
    while (at + 8 <= png.length && !ended) {
      const length = data.getUint32(at);
      const type = String.fromCharCode(...png.subarray(at + 4, at + 8));
      const body = png.subarray(at + 8, at + 8 + length);
      if (body.length !== length) break;
      if (type === 'IHDR') {
        const ok = data.getUint32(at + 8) === areaWidth && data.getUint32(at + 12) === areaHeight &&
          body[8] === 8 && body[9] === 0 && body[12] === 0;
        if (!ok) throw new Error('its picture is not the area as 8-bit gray');
      } else if (type === 'IDAT') {
        await writer.ready;
        writer.write(body).catch(() => {});
      } else if (type === 'IEND') {
        ended = true;
      }
      at += 12 + length;
    }
    if (!ended) {
      writer.abort().catch(() => {});
      throw new Error('its picture is cut short');
    }
    await writer.close().catch(() => {});
    await rows;
  }

  async function UnfilterRows(reader, into, done) {
    const width = areaWidth;
    const raw = new Uint8Array(width + 1);
    let filled = 0;
    let y = 0;
    let previous = new Uint8Array(width);
    let slice = performance.now();
    for (;;) {
      const { value, done: finished } = await reader.read();
      if (finished) break;
      let at = 0;
      while (at < value.length) {
        const take = Math.min(raw.length - filled, value.length - at);
        raw.set(value.subarray(at, at + take), filled);
        filled += take;
        at += take;
        if (filled < raw.length) break;
        if (y >= areaHeight) throw new Error('its picture has more rows than the area');
        const row = into(y);
        Unfilter(raw, row, previous);
        done(y, row);
        previous = row;
        filled = 0;
        ++y;
      }
      if (performance.now() - slice > kSliceMs) {
        await Yield();
        slice = performance.now();
      }
    }
    if (y !== areaHeight || filled !== 0) throw new Error('its picture is cut short');
  }

  function Unfilter(raw, row, previous) {
    const n = row.length;
    switch (raw[0]) {
      case 0:
        row.set(raw.subarray(1));
        break;
      case 1:
        row[0] = raw[1];
        for (let i = 1; i < n; ++i) row[i] = raw[i + 1] + row[i - 1];
        break;
      case 2:
        for (let i = 0; i < n; ++i) row[i] = raw[i + 1] + previous[i];
        break;
      case 3:
        row[0] = raw[1] + (previous[0] >> 1);
        for (let i = 1; i < n; ++i) row[i] = raw[i + 1] + ((row[i - 1] + previous[i]) >> 1);
        break;
      case 4:
        for (let i = 0; i < n; ++i) {
          const a = i > 0 ? row[i - 1] : 0;
          const b = previous[i];
          const c = i > 0 ? previous[i - 1] : 0;
          const p = a + b - c;
          const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
          row[i] = raw[i + 1] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
        }
        break;
      default:
        throw new Error('its picture has an unknown row filter');
    }
  }

  const parsedWhole = new Promise((resolve) => {
    if (document.readyState !== 'loading') resolve();
    else document.addEventListener('DOMContentLoaded', () => resolve(), { once: true });
  });

  // The element of `id` once the parser is past it, so its text is whole;
  // null when the page holds none. The blocks are read as they come, while
  // the rest of the page is still being parsed.
  function Parsed(id) {
    return new Promise((resolve) => {
      const observer = new MutationObserver(() => Check());
      const Check = () => {
        const element = $(id);
        const done = document.readyState !== 'loading' || (element !== null && element.nextSibling !== null);
        if (done) {
          observer.disconnect();
          resolve(element);
        }
        return done;
      };
      if (!Check()) {
        observer.observe(document.body, { childList: true });
        parsedWhole.then(Check);
      }
    });
  }

  async function ReadBlock(block) {
    const element = await Parsed('block-' + block.block);
    if (element === null) throw new Error('block ' + block.block + ' is not in it');
    const bytes = new Uint8Array(areaWidth * areaHeight);
    const histogram = new Uint32Array(256);
    await DecodeGray(element, (y) => bytes.subarray(y * areaWidth, (y + 1) * areaWidth), (y, row) => {
      for (let i = 0; i < row.length; ++i) ++histogram[row[i]];
    });
    element.remove();
    block.histogram = histogram;
    if (block.changed > 0) {
      const changes = await Parsed('changes-' + block.block);
      if (changes === null) throw new Error('the changes of block ' + block.block + ' are not in it');
      const index = new Uint32Array(block.changed);
      const other = new Uint8Array(block.changed);
      const bits = new Uint8Array((areaWidth * areaHeight + 7) >> 3);
      let count = 0;
      const rows = [new Uint8Array(areaWidth), new Uint8Array(areaWidth)];
      await DecodeGray(changes, (y) => rows[y & 1], (y, row) => {
        for (let x = 0; x < row.length; ++x) {
          if (row[x] === 0) continue;
          const i = y * areaWidth + x;
          if (count < index.length) {
            index[count] = i;
            other[count] = bytes[i] ^ row[x];
          }
          ++count;
          bits[i >> 3] |= 1 << (i & 7);
        }
      });
      if (count !== block.changed) throw new Error('block ' + block.block + "'s changes are not its count");
      changes.remove();
      block.changeIndex = index;
      block.changeOther = other;
      block.changeBits = bits;
    }
    block.bytes = bytes;
  }

  // -- Values and colours ---------------------------------------------------

  function Blend(gray, rgb) {
    const w = kMarkWeight;
    const c = rgb.map((v) => Math.round((gray * (255 - w) + v * w) / 255));
    return (0xff000000 | (c[2] << 16) | (c[1] << 8) | c[0]) >>> 0;
  }

  function Darken(word) {
    const r = word & 0xff, g = (word >> 8) & 0xff, b = (word >> 16) & 0xff;
    const d = (v) => (v * 3) >> 2;
    return (0xff000000 | (d(b) << 16) | (d(g) << 8) | d(r)) >>> 0;
  }

  // Four tables of 256 words: plain, anchored, changed, both.
  function BuildLut() {
    const { low, high } = stretch;
    const table = new Uint32Array(256 * 4);
    for (let v = 0; v < 256; ++v) {
      const g = v <= low ? 0 : v >= high ? 255 : Math.round((v - low) * 255 / (high - low));
      table[v] = (0xff000000 | (g << 16) | (g << 8) | g) >>> 0;
      table[256 + v] = Blend(g, kAnchorRgb);
      table[512 + v] = Blend(g, kChangeRgb);
      table[768 + v] = Blend(g, kBothRgb);
    }
    lut = table;
  }

  function AnchorBytes() {
    const anchors = blocks.find((b) => b.block === kAnchorBlock);
    return anchors === undefined ? null : anchors.bytes;
  }

  // -- The reduced block, for zooms below 1 ---------------------------------

  // For each screen pixel of a zoom of 1/k: the least, greatest and first
  // byte of its k x k points, and whether any of them is anchored (1) or
  // differs (2). Built in slices; drawn as far as it is built.
  function StartLevel(k) {
    const width = Math.ceil(areaWidth / k), height = Math.ceil(areaHeight / k);
    level = {
      block: shown, k, width, height, rows: 0,
      least: new Uint8Array(width * height), most: new Uint8Array(width * height),
      first: new Uint8Array(width * height), marks: new Uint8Array(width * height),
    };
    BuildLevel(level).catch(Fail);
  }

  // The cells of rows cy0 to cy1 - 1 and columns cx0 to cx1 - 1 from the
  // bytes; a cell's mark of a change is kept, since the changes are marked
  // from their list.
  function ReduceCells(lv, cy0, cy1, cx0, cx1) {
    const { k, width } = lv;
    const bytes = lv.block.bytes;
    const anchors = AnchorBytes() || bytes;
    const anchored = AnchorBytes() !== null;
    for (let cy = cy0; cy < cy1; ++cy) {
      const y0 = cy * k, y1 = Math.min(areaHeight, y0 + k);
      for (let cx = cx0; cx < cx1; ++cx) {
        const x0 = cx * k, x1 = Math.min(areaWidth, x0 + k);
        let least = 255, most = 0, any = 0;
        for (let y = y0; y < y1; ++y) {
          const end = y * areaWidth + x1;
          for (let i = end - (x1 - x0); i < end; ++i) {
            const v = bytes[i];
            least = v < least ? v : least;
            most = v > most ? v : most;
            any |= anchors[i];
          }
        }
        const c = cy * width + cx;
        lv.least[c] = least;
        lv.most[c] = most;
        lv.first[c] = bytes[y0 * areaWidth + x0];
        lv.marks[c] = (lv.marks[c] & 2) | (anchored && (any & kAnchorMark) ? 1 : 0);
      }
    }
  }

  function MarkChanges(lv) {
    const list = lv.block.changeIndex;
    if (list === null) return;
    for (let n = 0; n < list.length; ++n) {
      const i = list[n];
      const x = i % areaWidth, y = (i - x) / areaWidth;
      lv.marks[Math.floor(y / lv.k) * lv.width + Math.floor(x / lv.k)] |= 2;
    }
  }

  // A small block is reduced at once; a large one in slices, drawn after
  // each, with data-building on the page's root until it is whole.
  async function BuildLevel(lv) {
    MarkChanges(lv);
    if (areaWidth * areaHeight <= kAtOnce) {
      ReduceCells(lv, 0, lv.height, 0, lv.width);
      lv.rows = lv.height;
      delete root.dataset.building;
      return;
    }
    root.dataset.building = 'true';
    await Yield();
    let slice = performance.now();
    while (lv.rows < lv.height && level === lv) {
      ReduceCells(lv, lv.rows, lv.rows + 1, 0, lv.width);
      ++lv.rows;
      if (performance.now() - slice > kSliceMs || lv.rows === lv.height) {
        frameValid = false;
        Draw();
        await Yield();
        slice = performance.now();
      }
    }
    if (level === lv || level === null) delete root.dataset.building;
  }

  // -- Drawing ----------------------------------------------------------------

  function Draw() {
    const scale = Scale();
    const width = Math.max(1, Math.round(mapView.clientWidth * scale));
    const height = Math.max(1, Math.round(mapView.clientHeight * scale));
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      canvas.style.width = width / scale + 'px';
      canvas.style.height = height / scale + 'px';
      frame = null;
    }
    zoomLevel.textContent = FormatZoom(view.zoom / scale);
    UpdateScaleBar();
    if (shown === null || shown.bytes === null) {
      context.clearRect(0, 0, width, height);
      return;
    }
    if (frame === null) {
      frame = context.createImageData(width, height);
      frameValid = false;
    }
    if (!frameValid) {
      Render();
      frameValid = true;
    }
    context.putImageData(frame, 0, 0);
    DrawOverlays();
  }

  function Render() {
    const words = new Uint32Array(frame.data.buffer);
    words.fill(0);
    if (view.zoom >= 1) RenderPoints(words); else RenderLevel(words);
  }


  // A zoom of z whole pixels a point: each visible point's colour filled
  // into its z x z pixels, with the grid on each point's first row and
  // column from 8x.
  function RenderPoints(words) {
    const { zoom: z, left, top } = view;
    const cw = frame.width, ch = frame.height;
    const grid = $('show-grid').checked && z / Scale() >= kGridZoom;
    const xs = Math.max(0, Math.floor(-left / z)), xe = Math.min(areaWidth, Math.ceil((cw - left) / z));
    const ys = Math.max(0, Math.floor(-top / z)), ye = Math.min(areaHeight, Math.ceil((ch - top) / z));
    if (xs >= xe || ys >= ye) return;
    const bytes = shown.bytes;
    const anchors = $('show-anchors').checked ? AnchorBytes() : null;
    const bits = $('show-changes').checked ? shown.changeBits : null;
    const line = new Uint32Array(cw);
    for (let y = ys; y < ye; ++y) {
      const row = y * areaWidth;
      for (let x = xs; x < xe; ++x) {
        const i = row + x;
        let marks = 0;
        if (anchors !== null && (anchors[i] & kAnchorMark)) marks = 1;
        if (bits !== null && (bits[i >> 3] >> (i & 7)) & 1) marks |= 2;
        const word = lut[marks * 256 + bytes[i]];
        if (z === 1) {
          line[left + x] = word;
          continue;
        }
        const p0 = Math.max(0, left + x * z), p1 = Math.min(cw, left + (x + 1) * z);
        line.fill(word, p0, p1);
        if (grid && p0 === left + x * z) line[p0] = Darken(word);
      }
      const py0 = Math.max(0, top + y * z), py1 = Math.min(ch, top + (y + 1) * z);
      const lo = Math.max(0, left + xs * z), hi = Math.min(cw, left + xe * z);
      for (let py = py0; py < py1; ++py) words.set(line.subarray(lo, hi), py * cw + lo);
      if (grid && py0 === top + y * z) {
        for (let p = lo; p < hi; ++p) words[py0 * cw + p] = Darken(line[p]);
      }
    }
  }

  function RenderLevel(words) {
    const k = Math.round(1 / view.zoom);
    if (level === null || level.block !== shown || level.k !== k) StartLevel(k);
    const lv = level;
    const cw = frame.width, ch = frame.height;
    const mode = $('reduce').value;
    const values = mode === 'min' ? lv.least : mode === 'max' ? lv.most : lv.first;
    const shownMarks = ($('show-anchors').checked ? 1 : 0) | ($('show-changes').checked ? 2 : 0);
    const xs = Math.max(0, -view.left), xe = Math.min(lv.width, cw - view.left);
    const ys = Math.max(0, -view.top), ye = Math.min(lv.rows, ch - view.top);
    for (let cy = ys; cy < ye; ++cy) {
      const out = (cy + view.top) * cw + view.left;
      const row = cy * lv.width;
      for (let cx = xs; cx < xe; ++cx) {
        words[out + cx] = lut[(lv.marks[row + cx] & shownMarks) * 256 + values[row + cx]];
      }
    }
  }

  function DrawOverlays() {
    const accent = getComputedStyle(root).getPropertyValue('--accent');
    const Box = (point, width) => {
      const z = view.zoom;
      const size = Math.max(z, 1);
      const px = view.left + Math.floor(point.x * z), py = view.top + Math.floor(point.y * z);
      context.lineWidth = width;
      if (size >= 4) {
        context.strokeRect(px + width / 2, py + width / 2, size - width, size - width);
      } else {
        // Too small to frame: a ring around it.
        context.beginPath();
        context.arc(px + 0.5, py + 0.5, 8 * Scale(), 0, 2 * Math.PI);
        context.stroke();
      }
    };
    if (pinned !== null) {
      context.strokeStyle = '#ffffff';
      Box(pinned, 3);
      context.strokeStyle = accent;
      Box(pinned, 1);
    }
    if (cursor !== null && view.zoom >= 4 && document.activeElement === mapView &&
        (pinned === null || cursor.x !== pinned.x || cursor.y !== pinned.y)) {
      context.strokeStyle = accent;
      Box(cursor, 2);
    }
    if (drag !== null && drag.corner !== undefined && drag.to !== undefined) {
      const [a, b] = [drag.corner, drag.to];
      const z = view.zoom;
      context.strokeStyle = accent;
      context.lineWidth = 2;
      context.strokeRect(view.left + Math.min(a.x, b.x) * z, view.top + Math.min(a.y, b.y) * z,
        (Math.abs(a.x - b.x) + 1) * z, (Math.abs(a.y - b.y) + 1) * z);
    }
  }

  function UpdateScaleBar() {
    const bar = $('scale-bar');
    const perCss = view.zoom / Scale();  // CSS pixels a point
    let points = 1;
    for (const step of [1, 2, 5]) {
      for (let p = step; p < 1e7; p *= 10) {
        if (p * perCss <= 120 && p > points) points = p;
      }
    }
    bar.style.width = points * perCss + 'px';
    bar.firstElementChild.textContent = points + (points === 1 ? ' point' : ' points');
  }

  function FormatZoom(zoom) {
    if (zoom >= 1) return (Math.round(zoom * 100) / 100) + times;
    return '1/' + (Math.round(100 / zoom) / 100) + times;
  }

  // -- Zoom and place ---------------------------------------------------------

  function MostZoom() { return kMostZoom * Scale(); }

  // The nearest zoom at which every point has whole screen places.
  function Snap(zoom) {
    if (zoom >= 1) return Math.min(MostZoom(), Math.max(1, Math.round(zoom)));
    return 1 / Math.max(1, Math.round(1 / zoom));
  }

  function FitZoom() {
    const ratio = Math.min(canvas.width / areaWidth, canvas.height / areaHeight);
    if (ratio >= 1) return Math.min(MostZoom(), Math.floor(ratio));
    return 1 / Math.ceil(1 / ratio);
  }

  function LeastZoom() { return Math.min(FitZoom(), Scale()); }

  function Clamp(zoom) { return Math.max(LeastZoom(), Math.min(MostZoom(), zoom)); }

  function SetView(zoom, left, top) {
    if (zoom !== view.zoom) frameValid = false;
    if (left !== view.left || top !== view.top) frameValid = false;
    view.zoom = zoom;
    view.left = Math.round(left);
    view.top = Math.round(top);
    Draw();
  }

  // The zoom changed with the place (px, py) of the canvas kept on the same
  // point: the corner is put on a whole pixel within the range that keeps
  // that point there.
  function ZoomAt(zoom, px, py) {
    zoom = Snap(Clamp(zoom));
    const u = (px - view.left) / view.zoom;
    const v = (py - view.top) / view.zoom;
    userZoomed = true;
    SetView(zoom, Anchored(px, u, zoom), Anchored(py, v, zoom));
  }

  function Anchored(p, u, zoom) {
    const exact = p - u * zoom;
    if (zoom < 1) return Math.round(exact);
    const point = Math.floor(u);
    let corner = Math.round(exact);
    if (corner > p - point * zoom) corner = Math.floor(p - point * zoom);
    if (corner <= p - (point + 1) * zoom) corner = Math.floor(p - (point + 1) * zoom) + 1;
    return corner;
  }

  // Steps of powers of two, from fitting the window to 32 screen pixels a
  // point.
  function StepZoom(direction) {
    const scale = Scale();
    const now = view.zoom / scale;
    const next = direction > 0 ? 2 ** (Math.floor(Math.log2(now) + 1e-9) + 1)
      : 2 ** (Math.ceil(Math.log2(now) - 1e-9) - 1);
    return Snap(Clamp(next * scale));
  }

  function Fit() {
    Draw();
    const zoom = FitZoom();
    userZoomed = false;
    SetView(zoom, Math.floor((canvas.width - Math.ceil(areaWidth * zoom)) / 2),
      Math.floor((canvas.height - Math.ceil(areaHeight * zoom)) / 2));
  }

  function CentreOf(point) {
    if (point !== null) {
      return { px: view.left + (point.x + 0.5) * view.zoom, py: view.top + (point.y + 0.5) * view.zoom };
    }
    return { px: canvas.width / 2, py: canvas.height / 2 };
  }

  function Visible(point) {
    const c = CentreOf(point);
    return c.px >= 0 && c.py >= 0 && c.px < canvas.width && c.py < canvas.height;
  }

  function ZoomStep(direction, place) {
    const focus = pinned !== null && Visible(pinned) ? pinned : cursor !== null && Visible(cursor) ? cursor : null;
    const at = place || CentreOf(focus);
    ZoomAt(StepZoom(direction), at.px, at.py);
  }

  function Pan(dx, dy) {
    SetView(view.zoom, view.left + dx, view.top + dy);
  }

  function CentreOn(point) {
    const z = view.zoom;
    SetView(z, Math.floor(canvas.width / 2 - (point.x + 0.5) * z),
      Math.floor(canvas.height / 2 - (point.y + 0.5) * z));
  }

  // The point under a place in the canvas, in device pixels, or null: the
  // pixel's whole place, as the drawing uses it.
  function PointAt(px, py) {
    const x = Math.floor((Math.floor(px) - view.left) / view.zoom);
    const y = Math.floor((Math.floor(py) - view.top) / view.zoom);
    if (view.zoom < 1) {
      const k = Math.round(1 / view.zoom);
      const cx = Math.floor(px) - view.left, cy = Math.floor(py) - view.top;
      const point = { x: cx * k, y: cy * k };
      return point.x >= 0 && point.y >= 0 && point.x < areaWidth && point.y < areaHeight ? point : null;
    }
    if (x < 0 || y < 0 || x >= areaWidth || y >= areaHeight) return null;
    return { x, y };
  }

  // The device pixel of the canvas under an event. The canvas is drawn
  // from the whole device pixel nearest its place on the page. A wheel
  // event comes at whole CSS pixels; where the pointer was last seen within
  // one of them, that finer place is the one the user sees.
  let lastPointer = null;
  function DevicePlace(event) {
    const rect = canvas.getBoundingClientRect();
    const scale = Scale();
    let { clientX, clientY } = event;
    if (event.type === 'wheel' && lastPointer !== null && Math.abs(lastPointer.clientX - clientX) < 1 &&
        Math.abs(lastPointer.clientY - clientY) < 1) {
      ({ clientX, clientY } = lastPointer);
    }
    return {
      px: Math.floor(clientX * scale - Math.round(rect.left * scale)),
      py: Math.floor(clientY * scale - Math.round(rect.top * scale)),
    };
  }

  // -- The readout --------------------------------------------------------

  function OffsetOf(block, point) {
    return block.start + (areaY + point.y) * facts.width + areaX + point.x;
  }

  function ChangeAt(block, i) {
    if (block.changeIndex === null || block.changeIndex === undefined) return -1;
    const list = block.changeIndex;
    let lo = 0, hi = list.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (list[mid] < i) lo = mid + 1; else hi = mid;
    }
    return lo < list.length && list[lo] === i ? lo : -1;
  }

  function ReadOut(point) {
    cursor = point;
    const at = pinned !== null ? pinned : point;
    if (at === null || shown === null) return;
    const index = at.y * areaWidth + at.x;
    const lines = ['x ' + (areaX + at.x) + ', y ' + (areaY + at.y),
      'offset ' + hex(OffsetOf(shown, at), 6) + ' in block ' + shown.block];
    const anchors = AnchorBytes();
    if (!blocks.some((b) => b.block === kAnchorBlock)) {
      lines.push('anchor mark: not known (block 2 is not in the page)');
    } else if (anchors === null) {
      lines.push('anchor mark: not read yet');
    } else {
      lines.push('anchor mark: ' + ((anchors[index] & kAnchorMark) ? 'set' : 'not set'));
    }
    if (facts.diff && shown.changed !== null) {
      const change = ChangeAt(shown, index);
      lines.push('differs from ' + otherName + ': ' +
        (change >= 0 ? 'yes, its byte ' + hex(shown.changeOther[change], 2) : 'no'));
    }
    if (view.zoom < 1) {
      const k = Math.round(1 / view.zoom);
      lines.push('its screen pixel: ' + k + ' ' + times + ' ' + k + ' points');
    }
    const changes = Changed(shown, index);
    if (changes !== undefined) lines.push('painted here: was ' + hex(changes, 2));
    pointText.textContent = lines.join('\n');
    const rows = blocks.map((block) => {
      const row = document.createElement('tr');
      if (block === shown) row.className = 'shown';
      if (ChangeAt(block, index) >= 0) row.classList.add('changed');
      const cells = [String(block.block), hex(OffsetOf(block, at), 6),
        block.bytes === null ? '\u2026' : hex(block.bytes[index], 2)];
      for (const text of cells) {
        const cell = document.createElement('td');
        cell.textContent = text;
        row.append(cell);
      }
      return row;
    });
    pointBytes.replaceChildren(...rows);
    $('copy').disabled = false;
  }

  function Changed(block, index) {
    const points = painted.get(block.block);
    return points === undefined ? undefined : points.get(index);
  }

  function Pin(point) {
    pinned = point;
    $('readout').classList.toggle('pinned', point !== null);
    $('pin-state').textContent = point === null ? '' : 'Pinned; Escape lets it go.';
    ReadOut(point === null ? cursor : point);
    if (point !== null && shown !== null) {
      const z = view.zoom / Scale();
      const zoom = z >= 1 ? String(z) : '1/' + Math.round(1 / z);
      history.replaceState(null, '', '#block=' + shown.block + '&x=' + (areaX + point.x) +
        '&y=' + (areaY + point.y) + '&zoom=' + zoom);
    }
    Draw();
  }

  async function CopyReadout() {
    const lines = [pointText.textContent];
    for (const row of pointBytes.rows) {
      const [block, offset, byte] = Array.from(row.cells, (c) => c.textContent);
      lines.push('block ' + block + ' offset ' + offset + ' byte ' + byte);
    }
    const text = lines.join('\n') + '\n';
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      const area = document.createElement('textarea');
      area.value = text;
      document.body.append(area);
      area.select();
      document.execCommand('copy');
      area.remove();
    }
    status.textContent = 'The readout is copied.';
  }

  // -- Blocks, going places, marks ------------------------------------------

  async function Show(block, fit) {
    await block.ready;
    if (block.bytes === null) return;
    shown = block;
    level = null;
    frameValid = false;
    block.radio.checked = true;
    DrawHistogram();
    if (fit) Fit(); else Draw();
    root.dataset.shown = String(block.block);
    ReadOut(cursor);
  }

  // Shows `point` of `block` pinned, in view: the zoom comes up to 8x when
  // the points are smaller than a pixel.
  async function GoTo(block, point, zoom) {
    if (shown !== block) await Show(block);
    if (zoom !== undefined) {
      userZoomed = true;
      view.zoom = Snap(Clamp(zoom * Scale()));
      frameValid = false;
      CentreOn(point);
    } else if (view.zoom < Scale()) {
      userZoomed = true;
      view.zoom = Snap(Clamp(kGridZoom * Scale()));
      frameValid = false;
      CentreOn(point);
    } else if (!Visible(point)) {
      CentreOn(point);
    }
    cursor = point;
    Pin(point);
  }

  function ParseHex(text) {
    return /^[0-9a-f]{1,2}$/i.test(text) ? parseInt(text, 16) : null;
  }

  // "x,y" in the map's own numbers, or an offset in the file in hex.
  function ParsePlace(text) {
    text = text.trim();
    const pair = /^(\d+)\s*[, ]\s*(\d+)$/.exec(text);
    if (pair !== null) {
      const x = Number(pair[1]) - areaX, y = Number(pair[2]) - areaY;
      if (x < 0 || y < 0 || x >= areaWidth || y >= areaHeight) {
        return { problem: 'x ' + pair[1] + ', y ' + pair[2] + ' is not in the page\'s ' + areaWidth + ' ' + times +
          ' ' + areaHeight + ' points from x ' + areaX + ', y ' + areaY + '.' };
      }
      return { block: shown, point: { x, y } };
    }
    const offset = /^(?:0x)?([0-9a-f]+)$/i.exec(text);
    if (offset === null) return { problem: 'Give x,y in decimal, or a file offset in hex.' };
    const value = parseInt(offset[1], 16);
    const blockSize = facts.width * facts.height + 16;
    if (value < 2352) return { problem: 'Offset ' + hex(value, 6) + ' is in the file header.' };
    const number = Math.floor((value - 2352) / blockSize) + 1;
    const inBlock = (value - 2352) % blockSize - 16;
    if (inBlock < 0) return { problem: 'Offset ' + hex(value, 6) + ' is in the header of block ' + number + '.' };
    const block = blocks.find((b) => b.block === number);
    if (block === undefined) return { problem: 'Offset ' + hex(value, 6) + ' is in block ' + number + ', which the page does not hold.' };
    const x = inBlock % facts.width - areaX, y = Math.floor(inBlock / facts.width) - areaY;
    if (x < 0 || y < 0 || x >= areaWidth || y >= areaHeight) {
      return { problem: 'Offset ' + hex(value, 6) + ' is a point outside the page\'s area.' };
    }
    return { block, point: { x, y } };
  }

  function SayProblem(text) {
    $('go-problem').textContent = text;
  }

  // The anchors in file order: block 2's bytes from the pinned point on.
  function StepAnchor(step) {
    const anchors = AnchorBytes();
    if (anchors === null) return;
    const from = pinned !== null ? pinned.y * areaWidth + pinned.x : step > 0 ? -1 : anchors.length;
    for (let i = from + step; i >= 0 && i < anchors.length; i += step) {
      if (anchors[i] & kAnchorMark) {
        GoTo(shown, { x: i % areaWidth, y: Math.floor(i / areaWidth) }).catch(Fail);
        return;
      }
    }
    status.textContent = step > 0 ? 'No anchor mark after this point.' : 'No anchor mark before this point.';
  }

  // The changes in file order, from the pinned point of the block shown.
  async function StepChange(step) {
    if (!facts.diff || shown === null) return;
    let at = blocks.indexOf(shown);
    let from = pinned !== null ? pinned.y * areaWidth + pinned.x : step > 0 ? -1 : Infinity;
    for (; at >= 0 && at < blocks.length; at += step) {
      const block = blocks[at];
      await block.ready;
      const list = block.changeIndex;
      if (list !== null && list !== undefined) {
        let lo = 0, hi = list.length;
        while (lo < hi) {
          const mid = (lo + hi) >> 1;
          if (step > 0 ? list[mid] <= from : list[mid] < from) lo = mid + 1; else hi = mid;
        }
        const found = step > 0 ? lo : lo - 1;
        if (found >= 0 && found < list.length) {
          const i = list[found];
          await GoTo(block, { x: i % areaWidth, y: Math.floor(i / areaWidth) });
          return;
        }
      }
      from = step > 0 ? -1 : Infinity;
    }
    status.textContent = step > 0 ? 'No change after this point.' : 'No change before this point.';
  }

  function FillChangeList() {
    if (!facts.diff) return;
    const body = $('change-list').tBodies[0];
    const rows = [];
    let total = 0;
    for (const block of blocks) {
      total += block.changed || 0;
      if (!block.changeIndex) continue;
      for (let n = 0; n < block.changeIndex.length && rows.length < kListedChanges; ++n) {
        const i = block.changeIndex[n];
        const point = { x: i % areaWidth, y: Math.floor(i / areaWidth) };
        const row = document.createElement('tr');
        row.tabIndex = 0;
        const cells = [block.block, areaX + point.x, areaY + point.y, hex(block.bytes[i], 2), hex(block.changeOther[n], 2)];
        for (const text of cells) {
          const cell = document.createElement('td');
          cell.textContent = String(text);
          row.append(cell);
        }
        const go = () => GoTo(block, point).catch(Fail);
        row.addEventListener('click', go);
        row.addEventListener('keydown', (event) => { if (event.key === 'Enter') go(); });
        rows.push(row);
      }
    }
    body.replaceChildren(...rows);
    $('change-list-section').hidden = false;
    $('change-list-more').textContent = total > rows.length ? 'The first ' + rows.length + ' of ' + total + ' changes.' : '';
  }

  // -- Values: histogram and stretch ---------------------------------------

  function DrawHistogram() {
    const chart = $('histogram');
    const g = chart.getContext('2d');
    g.clearRect(0, 0, chart.width, chart.height);
    if (shown === null || !shown.histogram) return;
    const counts = shown.histogram;
    const most = Math.log1p(Math.max(...counts));
    g.fillStyle = getComputedStyle(root).getPropertyValue('--text');
    for (let v = 0; v < 256; ++v) {
      const h = counts[v] === 0 ? 0 : Math.max(1, Math.round(Math.log1p(counts[v]) / most * chart.height));
      g.fillRect(v, chart.height - h, 1, h);
    }
  }

  function SetStretch(low, high) {
    stretch.low = low;
    stretch.high = high;
    $('stretch-low').value = hex(low, 2);
    $('stretch-high').value = hex(high, 2);
    $('scale-low').textContent = hex(low, 2);
    $('scale-high').textContent = hex(high, 2);
    $('value-scale').style.background = 'linear-gradient(to right, #000 ' + (low / 255 * 100) + '%, #fff ' +
      (high / 255 * 100) + '%)';
    $('mapping').textContent = low === 0 && high === 255
      ? 'Each point is drawn in the gray of its byte: 00 black, FF white.'
      : 'Bytes ' + hex(low, 2) + ' and below are drawn black, ' + hex(high, 2) +
        ' and above white, those between in evenly spaced grays.';
    BuildLut();
    frameValid = false;
    Draw();
  }

  function ReadStretch() {
    const low = ParseHex($('stretch-low').value), high = ParseHex($('stretch-high').value);
    if (low === null || high === null || low >= high) {
      status.textContent = 'The stretch needs two bytes in hex, the first below the second.';
      return;
    }
    SetStretch(low, high);
  }

  // -- Painting -------------------------------------------------------------

  function Brush() { return document.querySelector('input[name=brush]:checked').value; }
  function Shape() { return document.querySelector('input[name=shape]:checked').value; }
  function Painting() { return $('paint').getAttribute('aria-pressed') === 'true'; }

  function PaintValue() {
    const value = ParseHex($('paint-value').value);
    if (value === null) status.textContent = 'The value is two hex digits, 00 to FF.';
    return value;
  }

  // One byte of the page set, kept for undo and for the change list.
  function SetByte(block, i, value) {
    const bytes = block.bytes;
    const before = bytes[i];
    if (before === value) return;
    if (stroke !== null) {
      const key = block.block * 0x100000000 + i;
      if (!stroke.before.has(key)) stroke.before.set(key, before);
      stroke.after.set(key, value);
    }
    let points = painted.get(block.block);
    if (points === undefined) painted.set(block.block, points = new Map());
    if (!points.has(i)) points.set(i, before);
    bytes[i] = value;
    if (points.get(i) === value) points.delete(i);
    if (block.histogram) {
      --block.histogram[before];
      ++block.histogram[value];
    }
  }

  function PaintPoint(point) {
    const i = point.y * areaWidth + point.x;
    const brush = Brush();
    if (brush === 'value') {
      const value = PaintValue();
      if (value !== null) SetByte(shown, i, value);
    } else {
      const anchors = blocks.find((b) => b.block === kAnchorBlock);
      if (anchors === undefined || anchors.bytes === null) return;
      const byte = anchors.bytes[i];
      SetByte(anchors, i, brush === 'anchor-set' ? byte | kAnchorMark : byte & ~kAnchorMark);
    }
  }

  function Touched(x0, y0, x1, y1) {
    if (level !== null) {
      const k = level.k;
      ReduceCells(level, Math.floor(y0 / k), Math.min(level.rows, Math.floor(y1 / k) + 1),
        Math.floor(x0 / k), Math.floor(x1 / k) + 1);
    }
    frameValid = false;
  }

  function StartStroke() { stroke = { before: new Map(), after: new Map() }; }

  function EndStroke() {
    if (stroke !== null && stroke.after.size > 0) {
      undoStack.push(stroke);
      redoStack.length = 0;
    }
    stroke = null;
    PaintingChanged();
  }

  function PaintLine(from, to) {
    // Every point between, so a fast stroke leaves no gaps.
    const dx = Math.abs(to.x - from.x), dy = Math.abs(to.y - from.y);
    const steps = Math.max(dx, dy);
    for (let s = 0; s <= steps; ++s) {
      const t = steps === 0 ? 0 : s / steps;
      PaintPoint({ x: Math.round(from.x + (to.x - from.x) * t), y: Math.round(from.y + (to.y - from.y) * t) });
    }
    Touched(Math.min(from.x, to.x), Math.min(from.y, to.y), Math.max(from.x, to.x), Math.max(from.y, to.y));
    Draw();
  }

  function PaintRectangle(a, b) {
    const x0 = Math.min(a.x, b.x), x1 = Math.max(a.x, b.x), y0 = Math.min(a.y, b.y), y1 = Math.max(a.y, b.y);
    StartStroke();
    for (let y = y0; y <= y1; ++y) {
      for (let x = x0; x <= x1; ++x) PaintPoint({ x, y });
    }
    EndStroke();
    Touched(x0, y0, x1, y1);
    Draw();
  }

  function Pick(point) {
    $('paint-value').value = hex(shown.bytes[point.y * areaWidth + point.x], 2);
    ShowValueSwatch();
  }

  function ApplyStroke(entries) {
    let x0 = Infinity, y0 = Infinity, x1 = -1, y1 = -1;
    for (const [key, value] of entries) {
      const number = Math.floor(key / 0x100000000), i = key % 0x100000000;
      SetByte(blocks.find((b) => b.block === number), i, value);
      const x = i % areaWidth, y = Math.floor(i / areaWidth);
      x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y);
    }
    if (x1 >= 0) Touched(x0, y0, x1, y1);
  }

  function Undo() {
    const last = undoStack.pop();
    if (last === undefined) return;
    ApplyStroke(last.before);
    redoStack.push(last);
    PaintingChanged();
    status.textContent = 'Undone.';
  }

  function Redo() {
    const next = redoStack.pop();
    if (next === undefined) return;
    ApplyStroke(next.after);
    undoStack.push(next);
    PaintingChanged();
    status.textContent = 'Redone.';
  }

  function PaintedCount() {
    let count = 0;
    for (const points of painted.values()) count += points.size;
    return count;
  }

  function PaintingChanged() {
    const count = PaintedCount();
    $('undo').disabled = undoStack.length === 0;
    $('redo').disabled = redoStack.length === 0;
    $('save').disabled = count === 0;
    $('painted').textContent = count === 0 ? 'No point painted.'
      : count + (count === 1 ? ' point' : ' points') + ' painted; the world file is unchanged until patched.';
    DrawHistogram();
    Draw();
    ReadOut(cursor);
  }

  // The page's changes as `kartgrid diff` writes them: its head, then one
  // line for each changed byte, in the order of the file.
  function ChangeListText() {
    const size = [facts.width, facts.height, facts.length].join('\t');
    const lines = ['kartgrid-diff\t1\tFF\t' + size + '\t' + size];
    for (const block of blocks) {
      const points = painted.get(block.block);
      if (points === undefined) continue;
      const order = Array.from(points.keys()).sort((a, b) => a - b);
      for (const i of order) {
        const x = areaX + i % areaWidth, y = areaY + Math.floor(i / areaWidth);
        lines.push([block.block, x, y, hex(points.get(i), 2), hex(block.bytes[i], 2)].join('\t'));
      }
    }
    return lines.join('\n') + '\n';
  }

  function Save() {
    const blob = new Blob([ChangeListText()], { type: 'text/plain' });
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = $('world-name').textContent.replace(/[\\/]/g, '_') + '.diff';
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    const name = $('world-name').textContent;
    status.textContent = 'Saved ' + link.download + '; kartgrid patch ' + name + ' ' + link.download +
      ' writes it into the world.';
  }

  function ShowValueSwatch() {
    const value = ParseHex($('paint-value').value);
    $('value-swatch').style.background = value === null ? 'transparent' : '#' + hex(value, 2).repeat(3);
  }

  function TogglePaint() {
    const on = !Painting();
    $('paint').setAttribute('aria-pressed', String(on));
    mapView.classList.toggle('painting', on);
  }

  // -- Events ---------------------------------------------------------------

  let drag = null;
  const pointers = new Map();
  let pinch = null;
  let wheelWanted = null;

  function OnMapKey(event) {
    const step = event.shiftKey ? 16 : 1;
    const moves = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
    let handled = true;
    if (event.key in moves) {
      const [dx, dy] = moves[event.key];
      if (event.ctrlKey) {
        // A quarter of the window, in whole points.
        const z = view.zoom;
        const points = (size) => Math.max(1, Math.floor(size / 4 / Math.max(z, 1)));
        const moveX = z >= 1 ? points(canvas.width) * z : Math.floor(canvas.width / 4);
        const moveY = z >= 1 ? points(canvas.height) * z : Math.floor(canvas.height / 4);
        Pan(-dx * moveX, -dy * moveY);
      } else {
        const from = pinned || cursor || PointAt(canvas.width / 2, canvas.height / 2) || { x: 0, y: 0 };
        const to = {
          x: Math.min(areaWidth - 1, Math.max(0, from.x + dx * step)),
          y: Math.min(areaHeight - 1, Math.max(0, from.y + dy * step)),
        };
        if (!Visible(to)) {
          const c = CentreOf(to);
          Pan(Math.round(canvas.width / 2 - c.px), Math.round(canvas.height / 2 - c.py));
        }
        if (pinned !== null) Pin(to); else ReadOut(to);
        Draw();
      }
    } else if (event.key === 'Enter' || event.key === ' ') {
      const at = cursor || pinned;
      if (at !== null) {
        if (Painting()) KeyPaint(at); else Pin(at);
      }
    } else if (event.key === 'Escape') {
      Pin(null);
    } else if (event.key === '+' || event.key === '=') {
      ZoomStep(1);
    } else if (event.key === '-') {
      ZoomStep(-1);
    } else if (event.key === '0') {
      Fit();
    } else if (event.key === '1') {
      const at = CentreOf(pinned !== null && Visible(pinned) ? pinned : cursor !== null && Visible(cursor) ? cursor : null);
      ZoomAt(Scale(), at.px, at.py);
    } else if (event.key === 'Home') {
      userZoomed = true;
      SetView(view.zoom, 0, 0);
    } else if (event.key === 'PageUp') {
      ShowNext(-1);
    } else if (event.key === 'PageDown') {
      ShowNext(1);
    } else if (event.key === 'a' || event.key === 'c') {
      const box = event.key === 'a' ? $('show-anchors') : $('show-changes');
      if (!box.disabled) box.checked = !box.checked;
      frameValid = false;
      Draw();
    } else {
      handled = false;
    }
    if (handled) event.preventDefault();
  }

  // Paint from the keyboard: a point, or a rectangle's two corners.
  let keyCorner = null;
  function KeyPaint(point) {
    if (Brush() === 'pick') {
      Pick(point);
    } else if (Shape() === 'rectangle') {
      if (keyCorner === null) {
        keyCorner = point;
        status.textContent = 'One corner set; Enter at the other paints the rectangle.';
      } else {
        PaintRectangle(keyCorner, point);
        keyCorner = null;
      }
    } else {
      StartStroke();
      PaintLine(point, point);
      EndStroke();
    }
  }

  function OnPageKey(event) {
    const target = event.target;
    if (target instanceof HTMLInputElement && target.type === 'text') return;
    if (target instanceof HTMLSelectElement || target instanceof HTMLTextAreaElement) return;
    let handled = true;
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'z') {
      if (event.shiftKey) Redo(); else Undo();
    } else if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'y') {
      Redo();
    } else if (event.ctrlKey || event.metaKey || event.altKey) {
      handled = false;
    } else if (event.key === ']') {
      StepAnchor(1);
    } else if (event.key === '[') {
      StepAnchor(-1);
    } else if (event.key === '}') {
      StepChange(1).catch(Fail);
    } else if (event.key === '{') {
      StepChange(-1).catch(Fail);
    } else if (event.key === 'p') {
      TogglePaint();
    } else {
      handled = false;
    }
    if (handled) event.preventDefault();
  }

  function ShowNext(step) {
    const at = blocks.indexOf(shown) + step;
    if (at >= 0 && at < blocks.length) Show(blocks[at]).catch(Fail);
  }

  function OnWheel(event) {
    event.preventDefault();
    const place = DevicePlace(event);
    const unit = event.deltaMode === WheelEvent.DOM_DELTA_LINE ? 16
      : event.deltaMode === WheelEvent.DOM_DELTA_PAGE ? 400 : 1;
    // Sideways, or with Shift, the wheel pans; otherwise it zooms in
    // proportion to its turn: 100 pixels of it double or halve the zoom.
    const sideways = event.shiftKey ? event.deltaX || event.deltaY : event.deltaX;
    if (sideways !== 0 && (event.shiftKey || event.deltaY === 0)) {
      Pan(-Math.round(sideways * unit * Scale()), 0);
    } else if (event.deltaY !== 0) {
      const base = wheelWanted !== null && Snap(Clamp(wheelWanted)) === view.zoom ? wheelWanted : view.zoom;
      wheelWanted = Math.max(LeastZoom(), Math.min(MostZoom(), base * 2 ** (-event.deltaY * unit / 100)));
      ZoomAt(wheelWanted, place.px, place.py);
    }
    const point = PointAt(place.px, place.py);
    if (point !== null) ReadOut(point);
  }

  function OnPointerDown(event) {
    if (event.pointerType === 'mouse' && event.button !== 0) return;
    mapView.focus();
    mapView.setPointerCapture(event.pointerId);
    const place = DevicePlace(event);
    pointers.set(event.pointerId, place);
    if (pointers.size === 2) {
      // A second finger: the stroke or drag so far gives way to a pinch.
      if (stroke !== null) EndStroke();
      drag = null;
      const [a, b] = pointers.values();
      const mid = { px: (a.px + b.px) / 2, py: (a.py + b.py) / 2 };
      pinch = {
        distance: Math.hypot(a.px - b.px, a.py - b.py) || 1, zoom: view.zoom,
        u: (mid.px - view.left) / view.zoom, v: (mid.py - view.top) / view.zoom,
      };
      return;
    }
    if (pointers.size > 2) return;
    const point = PointAt(place.px, place.py);
    drag = { start: place, left: view.left, top: view.top, moved: false };
    if (Painting() && point !== null) {
      if (Brush() === 'pick') {
        Pick(point);
        drag = null;
      } else if (Shape() === 'rectangle') {
        drag.corner = point;
        drag.to = point;
      } else {
        drag.painting = point;
        StartStroke();
        PaintLine(point, point);
      }
    } else {
      mapView.classList.add('dragging');
    }
  }

  function OnPointerMove(event) {
    lastPointer = { clientX: event.clientX, clientY: event.clientY };
    const place = DevicePlace(event);
    if (pointers.has(event.pointerId)) pointers.set(event.pointerId, place);
    if (pinch !== null && pointers.size === 2) {
      const [a, b] = pointers.values();
      const mid = { px: (a.px + b.px) / 2, py: (a.py + b.py) / 2 };
      const distance = Math.hypot(a.px - b.px, a.py - b.py) || 1;
      const zoom = Snap(Clamp(pinch.zoom * distance / pinch.distance));
      userZoomed = true;
      SetView(zoom, Anchored(mid.px, pinch.u, zoom), Anchored(mid.py, pinch.v, zoom));
      return;
    }
    const point = PointAt(place.px, place.py);
    if (drag !== null) {
      const dx = place.px - drag.start.px, dy = place.py - drag.start.py;
      if (Math.abs(dx) + Math.abs(dy) > 3 * Scale()) drag.moved = true;
      if (drag.painting !== undefined) {
        if (point !== null) {
          PaintLine(drag.painting, point);
          drag.painting = point;
        }
      } else if (drag.corner !== undefined) {
        if (point !== null) drag.to = point;
        Draw();
      } else if (drag.moved) {
        userZoomed = true;
        SetView(view.zoom, drag.left + dx, drag.top + dy);
      }
    }
    if (point !== null) {
      ReadOut(point);
      if (view.zoom >= 4 && pinned === null) Draw();
    }
  }

  function OnPointerUp(event) {
    const was = pointers.get(event.pointerId);
    pointers.delete(event.pointerId);
    if (pinch !== null) {
      if (pointers.size < 2) pinch = null;
      drag = null;
      return;
    }
    if (drag === null) return;
    const place = was || DevicePlace(event);
    if (drag.painting !== undefined) {
      EndStroke();
    } else if (drag.corner !== undefined) {
      const to = PointAt(place.px, place.py) || drag.to;
      const corner = drag.corner;
      drag = null;
      PaintRectangle(corner, to);
    } else if (!drag.moved && event.type === 'pointerup') {
      const point = PointAt(place.px, place.py);
      if (point !== null) {
        cursor = point;
        Pin(point);
      }
    }
    drag = null;
    mapView.classList.remove('dragging');
  }

  function Listen() {
    mapView.addEventListener('keydown', OnMapKey);
    document.addEventListener('keydown', OnPageKey);
    mapView.addEventListener('focus', Draw);
    mapView.addEventListener('blur', Draw);
    mapView.addEventListener('wheel', OnWheel, { passive: false });
    mapView.addEventListener('pointerdown', OnPointerDown);
    mapView.addEventListener('pointermove', OnPointerMove);
    mapView.addEventListener('pointerup', OnPointerUp);
    mapView.addEventListener('pointercancel', OnPointerUp);
    const Redraw = () => { frameValid = false; Draw(); };
    $('show-anchors').addEventListener('change', Redraw);
    $('show-changes').addEventListener('change', Redraw);
    $('show-grid').addEventListener('change', Redraw);
    $('reduce').addEventListener('change', Redraw);
    $('zoom-in').addEventListener('click', () => ZoomStep(1));
    $('zoom-out').addEventListener('click', () => ZoomStep(-1));
    $('zoom-fit').addEventListener('click', Fit);
    $('zoom-one').addEventListener('click', () => ZoomAt(Scale(), canvas.width / 2, canvas.height / 2));
    $('next-anchor').addEventListener('click', () => StepAnchor(1));
    $('previous-anchor').addEventListener('click', () => StepAnchor(-1));
    $('next-change').addEventListener('click', () => StepChange(1).catch(Fail));
    $('previous-change').addEventListener('click', () => StepChange(-1).catch(Fail));
    $('copy').addEventListener('click', () => CopyReadout().catch(Fail));
    $('go-form').addEventListener('submit', (event) => {
      event.preventDefault();
      if (shown === null) return;
      const place = ParsePlace($('go-to').value);
      SayProblem(place.problem || '');
      if (place.point !== undefined) GoTo(place.block, place.point).catch(Fail);
    });
    $('paint').addEventListener('click', TogglePaint);
    $('paint-value').addEventListener('input', ShowValueSwatch);
    $('undo').addEventListener('click', Undo);
    $('redo').addEventListener('click', Redo);
    $('save').addEventListener('click', Save);
    $('stretch-low').addEventListener('change', ReadStretch);
    $('stretch-high').addEventListener('change', ReadStretch);
    $('stretch').addEventListener('click', () => {
      if (shown === null || !shown.histogram) return;
      const counts = shown.histogram;
      let low = 0, high = 255;
      while (low < 255 && counts[low] === 0) ++low;
      while (high > 0 && counts[high] === 0) --high;
      if (low < high) SetStretch(low, high);
    });
    $('stretch-reset').addEventListener('click', () => SetStretch(0, 255));
    window.addEventListener('hashchange', () => OpenHash().catch(Fail));
    // A new size refits, unless the user chose a zoom or place.
    new ResizeObserver(() => {
      if (shown === null) return;
      if (userZoomed) {
        // The point at the middle stays there.
        const width = canvas.width, height = canvas.height;
        Draw();
        SetView(view.zoom, view.left + Math.round((canvas.width - width) / 2),
          view.top + Math.round((canvas.height - height) / 2));
      } else {
        Fit();
      }
    }).observe(mapView);
  }

  function BuildBlockList() {
    const list = $('blocks');
    for (const block of blocks) {
      const label = document.createElement('label');
      const radio = document.createElement('input');
      radio.type = 'radio';
      radio.name = 'block';
      radio.id = 'block-choice-' + block.block;
      radio.disabled = true;
      radio.addEventListener('change', () => { if (radio.checked) Show(block).catch(Fail); });
      const name = document.createElement('span');
      name.append(radio, ' Block ' + block.block);
      const count = document.createElement('span');
      count.className = 'count';
      count.id = 'changed-' + block.block;
      if (facts.diff) {
        count.textContent = block.changed === null ? 'not in the other'
          : block.changed + (block.changed === 1 ? ' differs' : ' differ');
      }
      label.append(name, count);
      list.append(label);
      block.radio = radio;
    }
  }

  // "#block=2&x=123&y=45&zoom=8": that point pinned, at that zoom.
  function ReadHash() {
    const fields = new URLSearchParams(location.hash.slice(1));
    const number = Number(fields.get('block'));
    const block = blocks.find((b) => b.block === number);
    if (block === undefined || !fields.has('x') || !fields.has('y')) return null;
    const x = Number(fields.get('x')) - areaX, y = Number(fields.get('y')) - areaY;
    if (!Number.isInteger(x) || !Number.isInteger(y) || x < 0 || y < 0 || x >= areaWidth || y >= areaHeight) {
      return null;
    }
    const zoomText = fields.get('zoom');
    let zoom;
    if (zoomText !== null) {
      const part = /^1\/(\d+)$/.exec(zoomText);
      zoom = part !== null ? 1 / Number(part[1]) : Number(zoomText);
      if (!(zoom > 0)) zoom = undefined;
    }
    return { block, point: { x, y }, zoom };
  }

  async function OpenHash() {
    const place = ReadHash();
    if (place !== null) await GoTo(place.block, place.point, place.zoom);
  }

  let failed = false;
  async function Fail(error) {
    if (failed) return;
    failed = true;
    await parsedWhole;
    const ended = $('page-end') === null;
    if (ended) {
      SetState('cut-short', 'The page is cut short: ' + error.message +
        '. What was read before is shown; write the page again with kartgrid view.');
    } else {
      SetState('failed', 'The page could not be read: ' + error.message);
    }
  }

  async function ReadAll() {
    const area = areaWidth + ' ' + times + ' ' + areaHeight + ' points from x ' + areaX + ', y ' + areaY;
    const wanted = ReadHash();
    const order = wanted === null ? blocks.slice() : [wanted.block, ...blocks.filter((b) => b !== wanted.block)];
    let read = 0;
    for (const block of order) {
      status.textContent = 'Reading block ' + block.block + ' (' + (read + 1) + ' of ' + blocks.length + ')\u2026';
      try {
        await ReadBlock(block);
      } catch (error) {
        for (const rest of blocks) if (rest.bytes === null) rest.fail(error);
        throw new Error('block ' + block.block + ': ' + error.message);
      }
      block.done();
      block.radio.disabled = false;
      if (shown === null) {
        await Show(block, true);
        if (wanted !== null) await GoTo(wanted.block, wanted.point, wanted.zoom);
      } else if (block.block === kAnchorBlock) {
        if (level !== null) level = null;
        frameValid = false;
        Draw();
      }
      if (block.block === kAnchorBlock) {
        $('show-anchors').disabled = false;
        $('show-anchors').checked = true;
        $('next-anchor').disabled = $('previous-anchor').disabled = false;
        frameValid = false;
        Draw();
      }
      ++read;
    }
    FillChangeList();
    await parsedWhole;
    if ($('page-end') === null) throw new Error('it ends after its last block');
    SetState('ready', blocks.length + (blocks.length === 1 ? ' block, ' : ' blocks, ') + area + '.');
  }

  async function Start() {
    status = $('status');
    mapView = $('map-view');
    canvas = $('map');
    context = canvas.getContext('2d');
    pointText = $('point');
    pointBytes = document.querySelector('#point-bytes tbody');
    zoomLevel = $('zoom-level');
    otherName = $('other-name').textContent;
    for (const name of document.querySelectorAll('.world-name')) name.textContent = $('world-name').textContent;
    const factsElement = await Parsed('facts');
    if (factsElement === null) {
      SetState('cut-short', 'The page is cut short before its blocks: nothing of the world can be shown. ' +
        'Write it again with kartgrid view.');
      return;
    }
    facts = JSON.parse(factsElement.textContent);
    [areaX, areaY, areaWidth, areaHeight] = facts.area;
    blocks = facts.blocks.map((b) => {
      const block = { ...b, bytes: null, changeIndex: null, changeOther: null, changeBits: null, histogram: null };
      block.ready = new Promise((resolve, reject) => { block.done = resolve; block.fail = reject; });
      block.ready.catch(() => {});
      return block;
    });
    BuildLut();
    BuildBlockList();
    Listen();
    ShowValueSwatch();
    const showChanges = $('show-changes');
    showChanges.disabled = !facts.diff;
    showChanges.closest('label').hidden = !facts.diff;
    showChanges.checked = facts.diff;
    $('change-buttons').hidden = !facts.diff;
    $('show-anchors').disabled = true;
    $('next-anchor').disabled = $('previous-anchor').disabled = true;
    if (!blocks.some((b) => b.block === kAnchorBlock)) {
      $('show-anchors').closest('label').title = 'Block 2 is not in the page';
      for (const input of document.querySelectorAll('#brushes input[value^=anchor]')) input.disabled = true;
    }
    // On a narrow screen the panels start folded, so the map comes first.
    if (window.matchMedia('(max-width: 600px)').matches) {
      for (const details of document.querySelectorAll('nav details')) details.open = false;
    }
    ReadAll().catch(Fail);
  }

  Start().catch(Fail);
})();
