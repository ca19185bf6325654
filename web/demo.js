// The live camera page: each camera frame is copied into module memory as
// I420 (the layout the camera hands out, or converted to it in the module),
// tracked, zoomed on the faces and run through the chosen effect, then
// drawn with its face boxes. Settings can come from the address:
//   ?effect=mosaic&layout=i420&zoom=1&mode=1&boxes=1&autostart=1
// (and reader=video for the route browsers without MediaStreamTrackProcessor
// take).
import { EFFECTS, EffectFormat, TrackFormat, loadCamfx } from './camfx.js';

const $ = (id) => document.getElementById(id);
const query = new URLSearchParams(location.search);
const camfx = await loadCamfx();

// Settings, also driven by the controls.
const settings = {
  effect: query.get('effect') ?? '',
  layout: query.get('layout') ?? 'i420',
  track: query.get('track') !== '0',
  boxes: query.get('boxes') !== '0',
  zoom: query.get('zoom') === '1',
  mode: Number(query.get('mode') ?? 1),
  params: {},
};

// Stage times in milliseconds, averaged over the last frames.
const STAGES = ['read', 'convert', 'track', 'zoom', 'effect', 'draw', 'total'];
const stats = { frames: 0, fps: 0, format: '', ms: Object.fromEntries(STAGES.map((s) => [s, 0])) };

// What a page or a test may watch: onCameraFrame(videoFrame) before a frame
// is read (awaited), onFrame(info) after it is drawn, with views of its
// buffers (valid until the next frame) and its results.
const demo = { camfx, settings, stats, onCameraFrame: null, onFrame: null, start, stop, running: false };
window.camfxDemo = demo;

// Buffers for frames of one size, made again only when the size changes.
let frames = null;
function buffersFor(width, height) {
  if (frames && frames.width === width && frames.height === height) return frames;
  if (frames) {
    for (const b of [frames.camera, frames.work, frames.out, frames.raw, frames.rgbIn, frames.rgbOut, frames.bgrx]) b.free();
    frames.tracker.close();
    frames.zoom.close();
    frames.i420.close();
    frames.rgb.close();
  }
  const i420 = camfx.frameBuffer.bind(camfx);
  frames = {
    width,
    height,
    camera: i420(width, height, EffectFormat.I420), // the frame as read
    work: i420(width, height, EffectFormat.I420), // zoomed
    out: i420(width, height, EffectFormat.I420), // after the effect
    raw: camfx.buffer(width * height * 4), // a frame in another layout
    rgbIn: i420(width, height, EffectFormat.RGB24),
    rgbOut: i420(width, height, EffectFormat.RGB24),
    bgrx: camfx.buffer(width * height * 4),
    tracker: camfx.createTracker(width, height, TrackFormat.I420),
    zoom: camfx.createZoom(width, height, TrackFormat.I420, settings.mode),
    i420: camfx.createEffectRunner(width, height, EffectFormat.I420),
    rgb: camfx.createEffectRunner(width, height, EffectFormat.RGB24),
  };
  applyPictures(frames);
  const view = $('view');
  view.width = width;
  view.height = height;
  return frames;
}

const context = $('view').getContext('2d');
const PLANAR = { I420: true };
const PACKED = { RGBA: [0, 2], RGBX: [0, 2], BGRA: [2, 0], BGRX: [2, 0] };

// Reads a VideoFrame into b.camera as I420. Returns the milliseconds spent
// converting (0 when the camera gives I420).
async function readFrame(frame, b) {
  const { width: w, height: h } = b;
  const format = frame.format;
  const rect = { x: 0, y: 0, width: w, height: h };
  if (PLANAR[format]) {
    await frame.copyTo(b.camera.bytes, {
      rect,
      layout: [{ offset: 0, stride: w }, { offset: w * h, stride: w / 2 }, { offset: (w * h * 5) / 4, stride: w / 2 }],
    });
    return 0;
  }
  if (format === 'NV12') {
    await frame.copyTo(b.raw.bytes, { rect, layout: [{ offset: 0, stride: w }, { offset: w * h, stride: w }] });
    const t = performance.now();
    camfx.wasm._web_nv12_to_i420(b.raw.ptr, w, b.raw.ptr + w * h, w, b.camera.ptr, w, h);
    return performance.now() - t;
  }
  if (PACKED[format]) {
    await frame.copyTo(b.raw.bytes, { rect, layout: [{ offset: 0, stride: 4 * w }] });
    const t = performance.now();
    const [r, bl] = PACKED[format];
    camfx.wasm._web_rgbx_to_i420(b.raw.ptr, 4 * w, r, bl, b.camera.ptr, w, h);
    return performance.now() - t;
  }
  // Anything else: let the browser draw it and read the pixels back.
  context.drawImage(frame, 0, 0, w, h);
  const pixels = context.getImageData(0, 0, w, h).data;
  b.raw.bytes.set(pixels);
  const t = performance.now();
  camfx.wasm._web_rgbx_to_i420(b.raw.ptr, 4 * w, 0, 2, b.camera.ptr, w, h);
  return performance.now() - t;
}

function average(name, value) {
  stats.ms[name] += (value - stats.ms[name]) * (stats.frames < 10 ? 1 / (stats.frames + 1) : 0.1);
}

let lastShown = 0;
let fpsWindow = [];

async function processFrame(frame) {
  const t0 = performance.now();
  // Sizes of 4:2:0 frames are even.
  const w = frame.displayWidth & ~1, h = frame.displayHeight & ~1;
  const b = buffersFor(w, h);
  stats.format = frame.format;
  let convertMs;
  try {
    await demo.onCameraFrame?.(frame);
    convertMs = await readFrame(frame, b);
  } finally {
    frame.close();
  }
  const t1 = performance.now();

  let count = 0;
  if (settings.track) count = b.tracker.track(b.camera);
  else b.tracker.count = 0;
  const t2 = performance.now();

  const zoomBefore = [b.zoom.cx, b.zoom.cy, b.zoom.zoomWidth];
  b.work.bytes.set(b.camera.bytes);
  if (settings.zoom) {
    b.zoom.mode = settings.mode;
    b.zoom.follow(b.work, b.tracker);
  } else {
    b.zoom.reset();
  }
  const t3 = performance.now();

  const effect = EFFECTS.find((e) => e.name === settings.effect);
  const rgb = effect && (effect.rgbOnly || settings.layout === 'rgb24');
  let shown = b.work, shownFormat = 'I420';
  if (effect && rgb) {
    camfx.wasm._web_i420_to_bgr24(b.work.ptr, b.rgbIn.ptr, w, h);
    b.rgb.run(effect.name, b.rgbIn, b.rgbOut, settings.params[effect.name]);
    camfx.wasm._web_bgr24_to_bgrx(b.rgbOut.ptr, b.bgrx.ptr, w, h);
    shown = b.bgrx;
    shownFormat = 'BGRX';
  } else if (effect) {
    b.i420.run(effect.name, b.work, b.out, settings.params[effect.name]);
    shown = b.out;
  }
  const t4 = performance.now();

  const picture = new VideoFrame(shown.bytes, { format: shownFormat, codedWidth: w, codedHeight: h, timestamp: 0 });
  context.drawImage(picture, 0, 0);
  picture.close();
  if (settings.boxes && count > 0) drawBoxes(b, count);
  const t5 = performance.now();

  stats.frames += 1;
  average('read', t1 - t0 - convertMs);
  average('convert', convertMs);
  average('track', t2 - t1);
  average('zoom', t3 - t2);
  average('effect', t4 - t3);
  average('draw', t5 - t4);
  average('total', t5 - t0);
  fpsWindow.push(t5);
  while (fpsWindow.length > 1 && t5 - fpsWindow[0] > 1000) fpsWindow.shift();
  stats.fps = fpsWindow.length > 1 ? (1000 * (fpsWindow.length - 1)) / (t5 - fpsWindow[0]) : 0;
  if (t5 - lastShown > 250) {
    lastShown = t5;
    showStats();
  }
  demo.onFrame?.({
    width: w, height: h, cameraFormat: stats.format, camera: b.camera.bytes, zoomed: b.work.bytes,
    output: shown.bytes, outputFormat: shownFormat, count, faces: b.tracker.faces.slice(0, 3 * count),
    zoomBefore, zoomAfter: [b.zoom.cx, b.zoom.cy, b.zoom.zoomWidth],
    ms: { read: t1 - t0 - convertMs, convert: convertMs, track: t2 - t1, zoom: t3 - t2, effect: t4 - t3, draw: t5 - t4, total: t5 - t0 },
  });
}

// The boxes as the picture shows them: through the zoom's state (the whole
// frame when the zoom is off).
function drawBoxes(b, count) {
  context.lineWidth = 3;
  context.strokeStyle = '#20ff40';
  for (let i = 0; i < count; ++i) {
    const [cx, cy, s] = b.zoom.mapFace(b.tracker, i);
    context.strokeRect(cx - s, cy - s, 2 * s, 2 * s);
  }
}

function showStats() {
  const lines = [`camera   ${frames.width}x${frames.height} ${stats.format}`, `frames   ${stats.frames}`, `fps      ${stats.fps.toFixed(1)}`];
  for (const s of STAGES) lines.push(`${s.padEnd(8)} ${stats.ms[s].toFixed(2)} ms`);
  $('stats').textContent = lines.join('\n');
}

// The camera's frames: from a MediaStreamTrackProcessor where the browser
// has one, else from a video element, a VideoFrame per shown frame.
let stream = null;
let stopping = false;

async function start() {
  if (demo.running) return;
  $('status').textContent = '';
  try {
    stream = await navigator.mediaDevices.getUserMedia({ video: { width: 640, height: 480 }, audio: false });
  } catch (error) {
    $('status').textContent = `No camera: ${error.message}`;
    return;
  }
  demo.running = true;
  stopping = false;
  $('start').disabled = true;
  $('stop').disabled = false;
  const [track] = stream.getVideoTracks();
  if (typeof MediaStreamTrackProcessor === 'function' && query.get('reader') !== 'video') {
    const reader = new MediaStreamTrackProcessor({ track, maxBufferSize: 1 }).readable.getReader();
    for (;;) {
      const { value, done } = await reader.read();
      if (done || stopping) {
        value?.close();
        break;
      }
      await processFrame(value).catch(report);
    }
  } else {
    const video = document.createElement('video');
    video.muted = true;
    video.playsInline = true;
    video.srcObject = stream;
    await video.play();
    const next = () => {
      if (stopping) return;
      video.requestVideoFrameCallback(async () => {
        await processFrame(new VideoFrame(video, { timestamp: 0 })).catch(report);
        next();
      });
    };
    next();
  }
}

function stop() {
  stopping = true;
  stream?.getTracks().forEach((t) => t.stop());
  demo.running = false;
  $('start').disabled = false;
  $('stop').disabled = true;
}

function report(error) {
  $('status').textContent = String(error?.message ?? error);
  console.error(error);
}

// Controls.
function showParams() {
  const effect = EFFECTS.find((e) => e.name === settings.effect);
  const box = $('params');
  box.replaceChildren();
  if (!effect) return;
  const values = (settings.params[effect.name] ??= {});
  if (effect.rgbOnly) box.append(Object.assign(document.createElement('div'), { textContent: `${effect.export} runs on RGB24 frames` }));
  if (effect.random) {
    const seed = Object.assign(document.createElement('input'), { type: 'number', min: 0, value: settings.seed ?? 1 });
    const button = Object.assign(document.createElement('button'), { textContent: 'Reseed' });
    button.addEventListener('click', () => {
      settings.seed = Number(seed.value) >>> 0;
      camfx.srand(settings.seed);
    });
    const label = document.createElement('label');
    label.append('seed ', seed, ' ', button);
    box.append(label);
  }
  if (effect.name === 'frame' || effect.name === 'animate') {
    const file = Object.assign(document.createElement('input'), { type: 'file', accept: 'image/*' });
    file.addEventListener('change', () => file.files[0] && loadPicture(effect.name, file.files[0]).catch(report));
    const label = document.createElement('label');
    label.append(effect.name === 'frame' ? 'picture ' : 'sprite ', file);
    box.append(label, Object.assign(document.createElement('div'), { textContent: 'magenta (255, 0, 255) shows the video' }));
  }
  for (const p of effect.params) {
    const input = Object.assign(document.createElement('input'), { type: 'number', min: p.min, max: p.max, value: values[p.name] ?? p.value });
    input.addEventListener('input', () => {
      values[p.name] = Number(input.value) | 0;
    });
    const label = document.createElement('label');
    label.append(`${p.name} `, input);
    box.append(label);
  }
}

// A picture of the user's for the frame effect (scaled to the frame) or
// the animate effect (at most a quarter of the frame on each side).
async function loadPicture(name, blob) {
  const image = await createImageBitmap(blob);
  const { width: fw, height: fh } = frames ?? { width: 640, height: 480 };
  const scale = name === 'frame' ? null : Math.min(1, fw / 4 / image.width, fh / 4 / image.height);
  const w = name === 'frame' ? fw : Math.max(2, Math.round(image.width * scale));
  const h = name === 'frame' ? fh : Math.max(2, Math.round(image.height * scale));
  const canvas = new OffscreenCanvas(w, h);
  const c = canvas.getContext('2d');
  c.drawImage(image, 0, 0, w, h);
  const rgba = c.getImageData(0, 0, w, h).data;
  pictures[name] = { rgba, w, h };
  if (frames) applyPictures(frames);
}

// Pictures chosen on the page, given to the effect runners of every size.
const pictures = {};
function applyPictures(b) {
  for (const runner of [b.i420, b.rgb]) {
    if (pictures.frame && pictures.frame.w === b.width && pictures.frame.h === b.height) runner.setPicture(pictures.frame.rgba);
    if (pictures.animate) runner.setSprite(pictures.animate.rgba, pictures.animate.w, pictures.animate.h);
  }
}

for (const e of EFFECTS) $('effect').append(new Option(`${e.name} (${e.export})`, e.name));
const bind = (id, key, read = (el) => el.value) => {
  const el = $(id);
  if (el.type === 'checkbox') el.checked = settings[key];
  else el.value = String(settings[key]);
  el.addEventListener('change', () => {
    settings[key] = el.type === 'checkbox' ? el.checked : read(el);
    if (key === 'effect') showParams();
  });
};
bind('effect', 'effect');
bind('layout', 'layout');
bind('track', 'track');
bind('boxes', 'boxes');
bind('zoom', 'zoom');
bind('mode', 'mode', (el) => Number(el.value));
showParams();
$('start').addEventListener('click', start);
$('stop').addEventListener('click', stop);
if (query.get('autostart') === '1') start();
