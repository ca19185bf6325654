// camfx in JavaScript: the WebAssembly build of the library with typed-array
// views into its memory.
//
//   import { loadCamfx, EffectFormat, TrackFormat } from './camfx.js';
//   const camfx = await loadCamfx();
//   const frame = camfx.frameBuffer(640, 480, EffectFormat.I420);
//   frame.bytes.set(pixels);                    // or VideoFrame.copyTo(frame.bytes)
//   camfx.FxVideoGray(frame, 640, 480, EffectFormat.I420);
//
// Buffers live in the module's memory and are made once, not per frame:
// frame.bytes is a Uint8Array over them (renewed, without copying, when the
// memory grows). Every export of the library is a method of the same name
// whose pointer arguments take a Buffer (or a raw address, or null).
//
// FaceTrackDLL and FxVideoAuto keep their state in the module, one state per
// loaded module. The Tracker and FaceZoom objects are the library's
// per-stream objects instead: each stream makes its own, in one module.

import createCamfxWasm from './dist/camfx_wasm.js';

export const EffectFormat = Object.freeze({ RGB24: 0, I420: 1, YUY2: 2 });
export const TrackFormat = Object.freeze({
  BGRX_BOTTOM_UP: 0,
  BGR_BOTTOM_UP: 1,
  I420: 2,
  YUY2: 3,
  UYVY: 4,
});
export const ZoomMode = Object.freeze({ NEAREST: 1, CENTROID: 2 });
export const MAX_FACES = 10;

// Byte size of an effect frame, 0 for an unknown format or an empty size.
export function frameBytes(width, height, format) {
  if (!(width > 0 && height > 0)) return 0;
  const n = width * height;
  switch (format) {
    case EffectFormat.RGB24: return 3 * n;
    case EffectFormat.I420: return Math.floor((3 * n) / 2);
    case EffectFormat.YUY2: return 2 * n;
    default: return 0;
  }
}

// Byte size of a face tracking / zoom frame.
export function trackFrameBytes(width, height, format) {
  if (!(width > 0 && height > 0)) return 0;
  const n = width * height;
  switch (format) {
    case TrackFormat.BGRX_BOTTOM_UP: return 4 * n;
    case TrackFormat.BGR_BOTTOM_UP: return 3 * n;
    case TrackFormat.I420: return Math.floor((3 * n) / 2);
    case TrackFormat.YUY2:
    case TrackFormat.UYVY: return 2 * n;
    default: return 0;
  }
}

// The exports, each with the kinds of its arguments in C order: p a
// pointer, i a 32-bit integer; and whether it returns a value.
export const EXPORTS = Object.freeze({
  DriverEntry: ['pp', true],
  DllUnload: ['', true],
  FaceTrackDLL: ['pppiii', true],
  zoom: ['piiiiiiii', false],
  auto_zoom: ['ppiiipppii', false],
  FxVideoRelievo: ['ppiii', true],
  FxVideoEngrave: ['ppiii', true],
  FxVideoWobble: ['pppii', false],
  FxVideoMosaic: ['ppiii', true],
  FxVideoGray: ['piii', true],
  FxVideoNegative: ['ppiii', true],
  FxVideoPseudo: ['ppii', false],
  FxVideoDiffuse: ['ppiii', true],
  FxVideoGauss: ['ppii', false],
  FxVideoContour: ['ppii', false],
  FxVideoEdge: ['ppiii', true],
  FxVideoFrame: ['pppiii', true],
  FxVideoAnimate: ['ppiiiii', false],
  FxVideoResize: ['ppiiiiii', true],
  FxVideoAuto: ['ppiii', false],
  FxVideoZoom: ['ppiiiiii', true],
  SFWaveWrap: ['ppiiiiii', true],
  SFGrid: ['ppiii', true],
  SFBlow: ['ppiii', true],
});

// The nineteen effects: the export, whether it takes RGB24 frames only, and
// its parameters with their defaults and ranges (for a picker). `random`
// marks those drawing from the module's random number generator.
export const EFFECTS = Object.freeze([
  { name: 'gray', export: 'FxVideoGray', rgbOnly: false, params: [] },
  { name: 'negative', export: 'FxVideoNegative', rgbOnly: false, params: [] },
  { name: 'pseudo', export: 'FxVideoPseudo', rgbOnly: true, params: [] },
  { name: 'relievo', export: 'FxVideoRelievo', rgbOnly: false, params: [] },
  { name: 'engrave', export: 'FxVideoEngrave', rgbOnly: false, params: [] },
  { name: 'wobble', export: 'FxVideoWobble', rgbOnly: true, params: [] },
  { name: 'mosaic', export: 'FxVideoMosaic', rgbOnly: false, params: [] },
  { name: 'diffuse', export: 'FxVideoDiffuse', rgbOnly: false, params: [], random: true },
  { name: 'gauss', export: 'FxVideoGauss', rgbOnly: true, params: [] },
  { name: 'contour', export: 'FxVideoContour', rgbOnly: true, params: [] },
  { name: 'edge', export: 'FxVideoEdge', rgbOnly: false, params: [] },
  { name: 'frame', export: 'FxVideoFrame', rgbOnly: false, params: [] },
  { name: 'animate', export: 'FxVideoAnimate', rgbOnly: false, params: [] },
  {
    name: 'resize', export: 'FxVideoResize', rgbOnly: false,
    params: [
      { name: 'percent', value: 50, min: 1, max: 100 },
      { name: 'left', value: 0, min: 0, max: 4096 },
      { name: 'top', value: 0, min: 0, max: 4096 },
    ],
  },
  { name: 'auto', export: 'FxVideoAuto', rgbOnly: false, params: [] },
  {
    name: 'zoom', export: 'FxVideoZoom', rgbOnly: false,
    params: [
      { name: 'percent', value: 50, min: 50, max: 100 },
      { name: 'left', value: 160, min: 0, max: 4096 },
      { name: 'top', value: 120, min: 0, max: 4096 },
    ],
  },
  {
    name: 'wave', export: 'SFWaveWrap', rgbOnly: false, random: true,
    params: [
      { name: 'amplitude', value: 4, min: -64, max: 64 },
      { name: 'columnDivisor', value: 10, min: 1, max: 1000 },
      { name: 'rowDivisor', value: 8, min: 1, max: 1000 },
    ],
  },
  { name: 'grid', export: 'SFGrid', rgbOnly: false, params: [], random: true },
  { name: 'blow', export: 'SFBlow', rgbOnly: false, params: [], random: true },
]);

const EFFECT_BY_NAME = new Map(EFFECTS.map((e) => [e.name, e]));

// A block of module memory.
export class Buffer {
  constructor(camfx, ptr, length) {
    this.camfx = camfx;
    this.ptr = ptr;
    this.length = length;
    this.heap = null;
    this.u8 = null;
    this.i32 = null;
  }

  // The view over the block's bytes; renewed only after the memory grew.
  get bytes() {
    this.refresh();
    return this.u8;
  }

  // The block as 32-bit integers (for blocks at a 4-byte aligned address).
  get int32() {
    this.refresh();
    return this.i32;
  }

  refresh() {
    const heap = this.camfx.wasm.HEAPU8.buffer;
    if (heap === this.heap) return;
    this.heap = heap;
    this.u8 = new Uint8Array(heap, this.ptr, this.length);
    this.i32 = this.ptr % 4 === 0 ? new Int32Array(heap, this.ptr, this.length >> 2) : null;
  }

  free() {
    if (this.ptr) this.camfx.wasm._free(this.ptr);
    this.ptr = 0;
    this.length = 0;
    this.heap = null;
  }
}

const address = (x) => (x === null || x === undefined ? 0 : typeof x === 'object' ? x.ptr : x);

// The layouts of the library's per-stream functions (camfx/stream.h): the
// tracking formats and four top-down 32-bit ones, which the tracker and the
// zoom take as they are (the effects take EffectFormat frames only).
export const Layout = Object.freeze({
  ...TrackFormat,
  BGRX: 5,
  RGBX: 6,
  BGRA: 7,
  RGBA: 8,
});

// Byte size of a packed frame in a Layout, 0 for an unknown one or an
// empty size.
export function layoutBytes(width, height, layout) {
  if (layout >= Layout.BGRX && layout <= Layout.RGBA) return width > 0 && height > 0 ? 4 * width * height : 0;
  return trackFrameBytes(width, height, layout);
}

// A camfx_frame in module memory describing packed frames of one size and
// layout: width, height, layout, three plane pointers, three strides (all
// 32-bit in the module). of(frame) points it at a Buffer (or an address).
class FrameDescriptor {
  constructor(camfx, width, height, layout) {
    if (!layoutBytes(width, height, layout))
      throw new Error(`camfx: no frame of ${width}x${height} in layout ${layout}`);
    this.cell = camfx.buffer(36);
    this.width = width;
    this.height = height;
    this.layout = layout;
    this.at = -1;
    const c = this.cell.int32;
    c[0] = width;
    c[1] = height;
    c[2] = layout;
    const i420 = layout === Layout.I420;
    const pixel = [4, 3, 1, 2, 2, 4, 4, 4, 4][layout];
    c[6] = pixel * width;
    c[7] = i420 ? width >> 1 : 0;
    c[8] = i420 ? width >> 1 : 0;
  }

  of(frame) {
    const at = address(frame);
    if (at !== this.at) {
      const c = this.cell.int32;
      const n = this.width * this.height;
      const i420 = this.layout === Layout.I420;
      c[3] = at;
      c[4] = i420 ? at + n : 0;
      c[5] = i420 ? at + n + (n >> 2) : 0;
      this.at = at;
    }
    return this.cell.ptr;
  }

  free() {
    this.cell.free();
  }
}

// The face tracker of one stream, a tracker object of the library's
// (camfx_tracker_run: FaceTrackDLL's results for the same pixels, with
// state of its own, so any number of them run in one module). Its faces
// view holds cx, cy, size of each face found by the last track() call
// (count of them). Frames are packed, in any Layout. Made by
// createTracker, released by close.
export class Tracker {
  constructor(camfx, width, height, layout) {
    this.camfx = camfx;
    this.width = width;
    this.height = height;
    this.format = layout;
    this.frame = new FrameDescriptor(camfx, width, height, layout);
    this.handle = camfx.wasm._camfx_tracker_create();
    if (!this.handle) {
      this.frame.free();
      throw new Error('camfx: out of module memory for a tracker');
    }
    this.hits = camfx.buffer(MAX_FACES * 12);
    this.countCell = camfx.buffer(4);
    this.count = 0;
    this.status = 0;
  }

  // Finds the faces in frame (a Buffer of layoutBytes() bytes) and returns
  // their number. status is the library's result (0, or negative for a
  // failure, when no faces are reported).
  track(frame) {
    this.status = this.camfx.wasm._camfx_tracker_run(this.handle, this.frame.of(frame), this.hits.ptr,
      this.countCell.ptr);
    this.count = this.status === 0 ? this.countCell.int32[0] : 0;
    return this.count;
  }

  // cx, cy, size of face i in a triple per face (a view, not a copy).
  get faces() {
    return this.hits.int32;
  }

  close() {
    if (!this.handle) return;
    this.camfx.wasm._camfx_tracker_destroy(this.handle);
    this.handle = 0;
    this.hits.free();
    this.countCell.free();
    this.frame.free();
  }
}

// The face-following zoom of one stream (camfx_auto_zoom on packed frames
// in any Layout): its state is the zoom centre and the width of the window
// shown, kept from frame to frame.
export class FaceZoom {
  constructor(camfx, width, height, layout, mode = ZoomMode.NEAREST) {
    this.camfx = camfx;
    this.width = width;
    this.height = height;
    this.format = layout;
    this.mode = mode;
    this.frame = new FrameDescriptor(camfx, width, height, layout);
    this.state = camfx.buffer(12);
    this.mapped = camfx.buffer(12);
    this.status = 0;
    this.reset();
  }

  // Centred and unzoomed.
  reset() {
    this.camfx.wasm._camfx_zoom_state_init(this.state.ptr, this.width, this.height);
  }

  get cx() { return this.state.int32[0]; }
  get cy() { return this.state.int32[1]; }
  get zoomWidth() { return this.state.int32[2]; }

  // Moves the zoom towards the tracker's faces and zooms frame in place.
  follow(frame, tracker) {
    this.status = this.camfx.wasm._camfx_auto_zoom(this.frame.of(frame), tracker.hits.ptr, tracker.count,
      this.state.ptr, this.mode);
  }

  // Face i of the tracker as the zoomed picture shows it: [cx, cy, size].
  mapFace(tracker, i) {
    this.camfx.wasm._camfx_zoom_map_face(this.state.ptr, this.width, this.height, tracker.hits.ptr + 12 * i,
      this.mapped.ptr);
    return Array.from(this.mapped.int32);
  }

  close() {
    this.state.free();
    this.mapped.free();
    this.frame.free();
  }
}

// Runs one of EFFECTS on frames of one size and layout from src into dst
// (dst starts as a copy of src, so pixels an effect leaves alone keep the
// picture), with the scratch, picture and sprite buffers it needs made once.
export class EffectRunner {
  constructor(camfx, width, height, format) {
    this.camfx = camfx;
    this.width = width;
    this.height = height;
    this.format = format;
    this.luma = null;
    this.picture = null;
    this.sprite = null;
    this.spriteWidth = 0;
    this.spriteHeight = 0;
  }

  // The decoration of the frame effect, an RGBA picture of the frame's size
  // (magenta 255, 0, 255 lets the video through); a default one otherwise.
  setPicture(rgba) {
    this.picture ??= this.camfx.frameBuffer(this.width, this.height, this.format);
    this.camfx.rgbaToFrame(rgba, this.width, this.height, this.picture, this.format);
  }

  // The sprite of the animate effect, RGBA of width x height.
  setSprite(rgba, width, height) {
    if (this.format !== EffectFormat.RGB24) {
      width -= width % 2;
      if (this.format === EffectFormat.I420) height -= height % 2;
    }
    this.sprite?.free();
    this.sprite = this.camfx.frameBuffer(width, height, this.format);
    this.camfx.rgbaToFrame(rgba, width, height, this.sprite, this.format, width * 4);
    this.spriteWidth = width;
    this.spriteHeight = height;
  }

  run(name, src, dst, params = {}) {
    const effect = EFFECT_BY_NAME.get(name);
    if (!effect) throw new Error(`camfx: no effect named '${name}'`);
    if (effect.rgbOnly && this.format !== EffectFormat.RGB24)
      throw new Error(`camfx: ${effect.export} works on RGB24 frames only`);
    const w = this.width, h = this.height, f = this.format;
    const m = this.camfx.wasm;
    const value = (k, i) => params[k] ?? effect.params[i].value;
    dst.bytes.set(src.bytes);
    const s = src.ptr, d = dst.ptr;
    switch (name) {
      case 'gray': return m._FxVideoGray(d, w, h, f);
      case 'negative': return m._FxVideoNegative(s, d, w, h, f);
      case 'pseudo': return m._FxVideoPseudo(s, d, w, h);
      case 'relievo': return m._FxVideoRelievo(d, this.lumaBuffer().ptr, w, h, f);
      case 'engrave': return m._FxVideoEngrave(d, this.lumaBuffer().ptr, w, h, f);
      case 'wobble': return m._FxVideoWobble(s, d, this.lumaBuffer().ptr, w, h);
      case 'mosaic': return m._FxVideoMosaic(s, d, w, h, f);
      case 'diffuse': return m._FxVideoDiffuse(s, d, w, h, f);
      case 'gauss': return m._FxVideoGauss(s, d, w, h);
      case 'contour': return m._FxVideoContour(s, d, w, h);
      case 'edge': return m._FxVideoEdge(s, d, w, h, f);
      case 'frame':
        if (!this.picture) this.setPicture(defaultDecoration(w, h));
        return m._FxVideoFrame(s, d, this.picture.ptr, w, h, f);
      case 'animate': {
        if (!this.sprite) {
          const sw = Math.max(2, w >> 2), sh = Math.max(2, h >> 2);
          this.setSprite(defaultSprite(sw, sh), sw, sh);
        }
        return m._FxVideoAnimate(d, this.sprite.ptr, w, h, this.spriteWidth, this.spriteHeight, f);
      }
      case 'resize':
        return m._FxVideoResize(s, d, w, h, value('percent', 0), value('left', 1), value('top', 2), f);
      case 'auto': return m._FxVideoAuto(s, d, w, h, f);
      case 'zoom':
        return m._FxVideoZoom(s, d, w, h, value('left', 1), value('top', 2), value('percent', 0), f);
      case 'wave':
        return m._SFWaveWrap(s, d, w, h, value('amplitude', 0), value('columnDivisor', 1),
          value('rowDivisor', 2), f);
      case 'grid': return m._SFGrid(s, d, w, h, f);
      case 'blow': return m._SFBlow(s, d, w, h, f);
    }
    return 0;
  }

  lumaBuffer() {
    this.luma ??= this.camfx.buffer(this.width * this.height);
    return this.luma;
  }

  close() {
    this.luma?.free();
    this.picture?.free();
    this.sprite?.free();
  }
}

// A decoration for the frame effect: a warm mount with an oval window.
export function defaultDecoration(width, height) {
  const rgba = new Uint8ClampedArray(width * height * 4);
  const cx = width / 2, cy = height / 2, rx = width * 0.42, ry = height * 0.44;
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      // Decided per 2x2 block, so that no 4:2:0 chroma sample mixes the
      // key colour with the mount.
      const dx = ((x | 1) - cx) / rx, dy = ((y | 1) - cy) / ry;
      const inside = dx * dx + dy * dy < 1;
      const o = 4 * (y * width + x);
      const shade = 150 + ((x + y) % 16 < 8 ? 20 : 0);
      rgba[o] = inside ? 255 : shade + 40;
      rgba[o + 1] = inside ? 0 : shade;
      rgba[o + 2] = inside ? 255 : shade - 80;
      rgba[o + 3] = 255;
    }
  return rgba;
}

// A sprite for the animate effect: a round yellow face on magenta.
export function defaultSprite(width, height) {
  const rgba = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const dx = (2 * x) / width - 1, dy = (2 * y) / height - 1;
      const r = dx * dx + dy * dy;
      const eye = (Math.abs(dx + 0.35) < 0.12 || Math.abs(dx - 0.35) < 0.12) && Math.abs(dy + 0.3) < 0.12;
      const mouth = Math.abs(dy - 0.35) < 0.08 && Math.abs(dx) < 0.45;
      const o = 4 * (y * width + x);
      const face = r < 0.9 && !eye && !mouth;
      const ink = r < 0.9 && (eye || mouth);
      rgba[o] = face ? 250 : ink ? 30 : 255;
      rgba[o + 1] = face ? 210 : ink ? 30 : 0;
      rgba[o + 2] = face ? 40 : ink ? 30 : 255;
      rgba[o + 3] = 255;
    }
  return rgba;
}

// The loaded library.
export class Camfx {
  constructor(wasm) {
    this.wasm = wasm;
    for (const [name, [, returns]] of Object.entries(EXPORTS)) {
      const fn = wasm['_' + name];
      // Ten fixed parameters, so that a call makes no array.
      this[name] = returns
        ? (a, b, c, d, e, f, g, h, i, j) => fn(address(a), address(b), address(c), address(d),
          address(e), address(f), address(g), address(h), address(i), address(j))
        : (a, b, c, d, e, f, g, h, i, j) => {
          fn(address(a), address(b), address(c), address(d), address(e), address(f), address(g),
            address(h), address(i), address(j));
        };
    }
  }

  // A block of n bytes of module memory, zeroed.
  buffer(n) {
    const ptr = this.wasm._malloc(Math.max(1, n));
    if (!ptr) throw new Error(`camfx: out of module memory for ${n} bytes`);
    const b = new Buffer(this, ptr, n);
    b.bytes.fill(0);
    return b;
  }

  frameBuffer(width, height, format) {
    const n = frameBytes(width, height, format);
    if (!n) throw new Error(`camfx: no effect frame of ${width}x${height} in format ${format}`);
    return this.buffer(n);
  }

  trackBuffer(width, height, format) {
    const n = trackFrameBytes(width, height, format);
    if (!n) throw new Error(`camfx: no tracking frame of ${width}x${height} in format ${format}`);
    return this.buffer(n);
  }

  // A face tracker for frames of one size in a Layout.
  createTracker(width, height, layout) {
    return new Tracker(this, width, height, layout);
  }

  createZoom(width, height, layout, mode) {
    return new FaceZoom(this, width, height, layout, mode);
  }

  createEffectRunner(width, height, format) {
    return new EffectRunner(this, width, height, format);
  }

  // Reseeds the generator of diffuse, wave, grid and blow.
  srand(seed) {
    this.wasm._camfx_srand(seed >>> 0);
  }

  liveAllocations() {
    return this.wasm._camfx_live_allocations();
  }

  // Converts 4-byte pixels (Uint8Array / Uint8ClampedArray of RGBA, or a
  // Buffer) to an effect frame in dst. order 'RGBA' or 'BGRA' (X alike).
  rgbaToFrame(pixels, width, height, dst, format, stride = width * 4, order = 'RGBA') {
    const [r, b] = order.startsWith('B') ? [2, 0] : [0, 2];
    const tmp = pixels instanceof Buffer ? null : this.buffer(stride * height);
    try {
      if (tmp) tmp.bytes.set(pixels.subarray(0, stride * height));
      const src = tmp ? tmp.ptr : pixels.ptr;
      if (format === EffectFormat.I420) {
        this.wasm._web_rgbx_to_i420(src, stride, r, b, dst.ptr, width, height);
      } else if (format === EffectFormat.RGB24) {
        this.wasm._web_rgbx_to_bgr24(src, stride, r, b, dst.ptr, width, height);
      } else {
        throw new Error('camfx: pictures convert to RGB24 or I420 frames only');
      }
    } finally {
      tmp?.free();
    }
  }
}

// Loads the module. In Node the .wasm file is read from beside the loader
// (its glue fetches by URL, which Node cannot do for a file); options go to
// the emscripten loader (wasmBinary, locateFile, ...).
export async function loadCamfx(options = {}) {
  const settings = { ...options };
  const isNode = typeof process === 'object' && typeof process.versions?.node === 'string';
  if (isNode && !settings.wasmBinary) {
    const { readFile } = await import('node:fs/promises');
    settings.wasmBinary = await readFile(new URL('./dist/camfx_wasm.wasm', import.meta.url));
  }
  return new Camfx(await createCamfxWasm(settings));
}
