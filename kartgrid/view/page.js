// The page of kartgrid view: decodes the blocks the page carries, draws the
// shown one point for point, and reads out the bytes under the pointer.
// Everything runs here, from the page's own bytes; nothing is fetched.
'use strict';
(() => {
  const kAnchorBlock = 2;
  const kAnchorMark = 0x40;
  const kMostZoom = 32;
  // Overlay colours as 32-bit RGBA words in the canvas's byte order (R first);
  // at this alpha a mark never leaves a point gray.
  const kAnchorColour = 0xa0ff00ff;
  const kChangeColour = 0xa0ffff00;

  const facts = JSON.parse(document.getElementById('facts').textContent);
  const [areaX, areaY, areaWidth, areaHeight] = facts.area;
  const blocks = facts.blocks.map((b) => ({ ...b, bytes: null, changes: null }));

  const root = document.documentElement;
  const status = document.getElementById('status');
  const mapView = document.getElementById('map-view');
  const canvas = document.getElementById('map');
  const context = canvas.getContext('2d');
  const showAnchors = document.getElementById('show-anchors');
  const showChanges = document.getElementById('show-changes');
  const zoomLevel = document.getElementById('zoom-level');
  const pointText = document.getElementById('point');
  const pointBytes = document.querySelector('#point-bytes tbody');
  const otherName = document.getElementById('other-name').textContent;

  // The view: device pixels per point, and where the area's corner lies in
  // the canvas, in device pixels (whole ones from 1x up, so each point
  // covers whole pixels).
  const view = { zoom: 1, left: 0, top: 0 };
  let shown = null;  // the block shown
  let shownImage = null;
  let anchorImage = null;
  let changesImage = null;
  let cursor = null;  // the point read out, in the area's coordinates
  let drag = null;

  const hex = (value, digits) => value.toString(16).toUpperCase().padStart(digits, '0');
  const times = '\u00d7';

  function Fail(error) {
    root.dataset.state = 'failed';
    status.textContent = 'The page could not be read: ' + error.message;
    console.error(error);
  }

  function Base64Bytes(id) {
    const text = atob(document.getElementById(id).textContent);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return bytes;
  }

  // A gray PNG of the page back into its bytes: the browser decodes it,
  // and each pixel's red is its byte.
  async function DecodeGray(id) {
    const png = new Blob([Base64Bytes(id)], { type: 'image/png' });
    const bitmap = await createImageBitmap(png, {
      colorSpaceConversion: 'none',
      premultiplyAlpha: 'none',
    });
    if (bitmap.width !== areaWidth || bitmap.height !== areaHeight) {
      throw new Error(id + ' is ' + bitmap.width + ' ' + times + ' ' + bitmap.height + ' pixels');
    }
    const scratch = document.createElement('canvas');
    scratch.width = areaWidth;
    scratch.height = areaHeight;
    const scratchContext = scratch.getContext('2d', { willReadFrequently: true });
    scratchContext.drawImage(bitmap, 0, 0);
    bitmap.close();
    const rgba = scratchContext.getImageData(0, 0, areaWidth, areaHeight).data;
    scratch.width = scratch.height = 0;
    const bytes = new Uint8Array(areaWidth * areaHeight);
    for (let i = 0; i < bytes.length; ++i) bytes[i] = rgba[i * 4];
    return bytes;
  }

  // An image of the area, one pixel a point, with `colour` for each byte.
  function ImageOf(bytes, colour) {
    const image = new ImageData(areaWidth, areaHeight);
    const words = new Uint32Array(image.data.buffer);
    for (let i = 0; i < bytes.length; ++i) words[i] = colour(bytes[i]);
    return createImageBitmap(image);
  }

  const Gray = (byte) => 0xff000000 | (byte * 0x010101);

  function Draw() {
    const scale = window.devicePixelRatio || 1;
    const width = Math.round(mapView.clientWidth * scale);
    const height = Math.round(mapView.clientHeight * scale);
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      canvas.style.width = mapView.clientWidth + 'px';
      canvas.style.height = mapView.clientHeight + 'px';
    }
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.clearRect(0, 0, width, height);
    zoomLevel.textContent = FormatZoom(view.zoom / scale);
    if (shownImage === null) return;
    context.imageSmoothingEnabled = false;
    context.setTransform(view.zoom, 0, 0, view.zoom, view.left, view.top);
    context.drawImage(shownImage, 0, 0);
    if (showAnchors.checked && anchorImage !== null) context.drawImage(anchorImage, 0, 0);
    if (showChanges.checked && changesImage !== null) context.drawImage(changesImage, 0, 0);
    if (cursor !== null && view.zoom >= 4 && document.activeElement === mapView) {
      context.setTransform(1, 0, 0, 1, 0, 0);
      context.strokeStyle = getComputedStyle(root).getPropertyValue('--accent');
      context.lineWidth = 2;
      context.strokeRect(view.left + cursor.x * view.zoom + 1, view.top + cursor.y * view.zoom + 1,
        view.zoom - 2, view.zoom - 2);
    }
  }

  function FormatZoom(zoom) {
    if (zoom >= 1) return (Math.round(zoom * 100) / 100) + times;
    return '1/' + (Math.round(100 / zoom) / 100) + times;
  }

  // The point under a place in the canvas, in device pixels, or null.
  function PointAt(px, py) {
    const x = Math.floor((px - view.left) / view.zoom);
    const y = Math.floor((py - view.top) / view.zoom);
    if (x < 0 || y < 0 || x >= areaWidth || y >= areaHeight) return null;
    return { x, y };
  }

  function DevicePlace(event) {
    const rect = canvas.getBoundingClientRect();
    const scale = window.devicePixelRatio || 1;
    return { px: (event.clientX - rect.left) * scale, py: (event.clientY - rect.top) * scale };
  }

  // The zoom changed, with the place (px, py) of the canvas staying on the
  // same point: from 1x up the corner is put on a whole pixel within the
  // range that keeps that point there.
  function ZoomAt(zoom, px, py) {
    const u = (px - view.left) / view.zoom;
    const v = (py - view.top) / view.zoom;
    view.left = Anchored(px, u, zoom);
    view.top = Anchored(py, v, zoom);
    view.zoom = zoom;
    Draw();
  }

  function Anchored(p, u, zoom) {
    const exact = p - u * zoom;
    if (zoom < 1) return exact;
    const point = Math.floor(u);
    let corner = Math.round(exact);
    if (corner > p - point * zoom) corner = Math.floor(p - point * zoom);
    if (corner <= p - (point + 1) * zoom) corner = Math.floor(p - (point + 1) * zoom) + 1;
    return corner;
  }

  function FitZoom() {
    const scale = window.devicePixelRatio || 1;
    return Math.min(canvas.width / areaWidth, canvas.height / areaHeight, kMostZoom * scale);
  }

  function LeastZoom() {
    return Math.min(FitZoom(), window.devicePixelRatio || 1);
  }

  // Steps of powers of two, from fitting the window to 32 screen pixels a
  // point.
  function StepZoom(direction) {
    const scale = window.devicePixelRatio || 1;
    const now = view.zoom / scale;
    let next = direction > 0 ? 2 ** (Math.floor(Math.log2(now) + 1e-9) + 1)
      : 2 ** (Math.ceil(Math.log2(now) - 1e-9) - 1);
    next = Math.min(kMostZoom, next) * scale;
    return Math.max(LeastZoom(), next);
  }

  function Fit() {
    Draw();
    const zoom = FitZoom();
    view.zoom = zoom;
    view.left = Math.floor((canvas.width - areaWidth * zoom) / 2);
    view.top = Math.floor((canvas.height - areaHeight * zoom) / 2);
    Draw();
  }

  function CentreOf(point) {
    if (point !== null) {
      return { px: view.left + (point.x + 0.5) * view.zoom, py: view.top + (point.y + 0.5) * view.zoom };
    }
    return { px: canvas.width / 2, py: canvas.height / 2 };
  }

  function ZoomStep(direction, place) {
    const at = place || CentreOf(cursor !== null && Visible(cursor) ? cursor : null);
    ZoomAt(StepZoom(direction), at.px, at.py);
  }

  function Visible(point) {
    const c = CentreOf(point);
    return c.px >= 0 && c.py >= 0 && c.px < canvas.width && c.py < canvas.height;
  }

  function Pan(dx, dy) {
    view.left += dx;
    view.top += dy;
    Draw();
  }

  // The readout: the point, its offset in the file for the block shown, its
  // anchor mark, and every block's byte there.
  function ReadOut(point) {
    cursor = point;
    if (point === null) return;
    const x = areaX + point.x;
    const y = areaY + point.y;
    const index = point.y * areaWidth + point.x;
    const offsetOf = (block) => block.start + y * facts.width + x;
    const lines = ['x ' + x + ', y ' + y,
      'offset ' + hex(offsetOf(shown), 6) + ' in block ' + shown.block];
    const anchors = blocks.find((b) => b.block === kAnchorBlock);
    if (anchors === undefined || anchors.bytes === null) {
      lines.push('anchor mark: not known (block 2 is not in the page)');
    } else {
      lines.push('anchor mark: ' + ((anchors.bytes[index] & kAnchorMark) ? 'set' : 'not set'));
    }
    if (shown.changes !== null) {
      lines.push('differs from ' + otherName + ': ' + (shown.changes[index] ? 'yes' : 'no'));
    }
    pointText.textContent = lines.join('\n');
    const rows = blocks.map((block) => {
      const row = document.createElement('tr');
      if (block === shown) row.className = 'shown';
      if (block.changes !== null && block.changes[index]) row.classList.add('changed');
      const cells = [String(block.block), hex(offsetOf(block), 6),
        block.bytes === null ? '\u2026' : hex(block.bytes[index], 2)];
      for (const text of cells) {
        const cell = document.createElement('td');
        cell.textContent = text;
        row.append(cell);
      }
      return row;
    });
    pointBytes.replaceChildren(...rows);
  }

  async function Show(block) {
    if (block.bytes === null) return;
    shown = block;
    const image = await ImageOf(block.bytes, Gray);
    const changes = block.changes === null ? null
      : await ImageOf(block.changes, (byte) => (byte ? kChangeColour : 0));
    if (shown !== block) return;
    if (shownImage !== null) shownImage.close();
    if (changesImage !== null) changesImage.close();
    shownImage = image;
    changesImage = changes;
    const radio = document.getElementById('block-choice-' + block.block);
    radio.checked = true;
    root.dataset.shown = String(block.block);
    Draw();
    ReadOut(cursor);
  }

  function BuildBlockList() {
    const list = document.getElementById('blocks');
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

  function ShowNext(step) {
    const at = blocks.indexOf(shown) + step;
    if (at >= 0 && at < blocks.length) Show(blocks[at]).catch(Fail);
  }

  function OnKey(event) {
    const step = event.shiftKey ? 16 : 1;
    const moves = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
    let handled = true;
    if (event.key in moves) {
      const [dx, dy] = moves[event.key];
      if (event.ctrlKey) {
        Pan(-dx * canvas.width / 4, -dy * canvas.height / 4);
      } else {
        const from = cursor || PointAt(canvas.width / 2, canvas.height / 2) || { x: 0, y: 0 };
        const to = {
          x: Math.min(areaWidth - 1, Math.max(0, from.x + dx * step)),
          y: Math.min(areaHeight - 1, Math.max(0, from.y + dy * step)),
        };
        ReadOut(to);
        if (!Visible(to)) {
          const c = CentreOf(to);
          Pan(Math.round(canvas.width / 2 - c.px), Math.round(canvas.height / 2 - c.py));
        }
        Draw();
      }
    } else if (event.key === '+' || event.key === '=') {
      ZoomStep(1);
    } else if (event.key === '-') {
      ZoomStep(-1);
    } else if (event.key === '0') {
      Fit();
    } else if (event.key === '1') {
      const at = CentreOf(cursor !== null && Visible(cursor) ? cursor : null);
      ZoomAt(window.devicePixelRatio || 1, at.px, at.py);
    } else if (event.key === 'Home') {
      view.left = 0;
      view.top = 0;
      Draw();
    } else if (event.key === 'PageUp') {
      ShowNext(-1);
    } else if (event.key === 'PageDown') {
      ShowNext(1);
    } else if (event.key === 'a' || event.key === 'c') {
      const box = event.key === 'a' ? showAnchors : showChanges;
      if (!box.disabled) box.checked = !box.checked;
      Draw();
    } else {
      handled = false;
    }
    if (handled) event.preventDefault();
  }

  function Listen() {
    mapView.addEventListener('keydown', OnKey);
    mapView.addEventListener('focus', Draw);
    mapView.addEventListener('blur', Draw);
    mapView.addEventListener('wheel', (event) => {
      event.preventDefault();
      const place = DevicePlace(event);
      // The wheel zooms; sideways (a touchpad, or with Shift) it pans.
      const sideways = event.shiftKey ? event.deltaX || event.deltaY : event.deltaX;
      if (sideways !== 0 && (event.shiftKey || event.deltaY === 0)) {
        const line = event.deltaMode === WheelEvent.DOM_DELTA_LINE ? 16 : 1;
        Pan(-sideways * line * (window.devicePixelRatio || 1), 0);
      } else if (event.deltaY !== 0) {
        ZoomStep(event.deltaY < 0 ? 1 : -1, place);
      }
      const point = PointAt(place.px, place.py);
      if (point !== null) ReadOut(point);
    }, { passive: false });
    mapView.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      mapView.focus();
      mapView.setPointerCapture(event.pointerId);
      drag = DevicePlace(event);
      mapView.classList.add('dragging');
    });
    mapView.addEventListener('pointermove', (event) => {
      const place = DevicePlace(event);
      if (drag !== null) {
        Pan(place.px - drag.px, place.py - drag.py);
        drag = place;
      }
      const point = PointAt(place.px, place.py);
      if (point !== null) ReadOut(point);
    });
    const EndDrag = () => {
      drag = null;
      mapView.classList.remove('dragging');
    };
    mapView.addEventListener('pointerup', EndDrag);
    mapView.addEventListener('pointercancel', EndDrag);
    showAnchors.addEventListener('change', Draw);
    showChanges.addEventListener('change', Draw);
    document.getElementById('zoom-in').addEventListener('click', () => ZoomStep(1));
    document.getElementById('zoom-out').addEventListener('click', () => ZoomStep(-1));
    document.getElementById('zoom-fit').addEventListener('click', Fit);
    document.getElementById('zoom-one').addEventListener('click', () => {
      ZoomAt(window.devicePixelRatio || 1, canvas.width / 2, canvas.height / 2);
    });
    new ResizeObserver(Draw).observe(mapView);
  }

  async function Start() {
    BuildBlockList();
    Listen();
    showChanges.disabled = !facts.diff;
    showChanges.closest('label').hidden = !facts.diff;
    showChanges.checked = facts.diff;
    showAnchors.disabled = true;
    const area = areaWidth + ' ' + times + ' ' + areaHeight + ' points from x ' + areaX + ', y ' + areaY;
    let read = 0;
    for (const block of blocks) {
      status.textContent = 'Reading block ' + block.block + ' (' + (read + 1) + ' of ' + blocks.length + ')\u2026';
      block.bytes = await DecodeGray('block-' + block.block);
      if (block.changed !== null && facts.diff) block.changes = await DecodeGray('changes-' + block.block);
      block.radio.disabled = false;
      if (shown === null) {
        Fit();
        await Show(block);
      }
      if (block.block === kAnchorBlock) {
        anchorImage = await ImageOf(block.bytes, (byte) => ((byte & kAnchorMark) ? kAnchorColour : 0));
        showAnchors.disabled = false;
        showAnchors.checked = true;
        Draw();
      }
      ++read;
    }
    if (anchorImage === null) {
      showAnchors.closest('label').title = 'Block 2 is not in the page';
    }
    status.textContent = blocks.length + (blocks.length === 1 ? ' block, ' : ' blocks, ') + area + '.';
    root.dataset.state = 'ready';
  }

  Start().catch(Fail);
})();
