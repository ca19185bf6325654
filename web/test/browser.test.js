// The demo page in a real headless Chromium, its camera a fake device that
// plays a clip of the bundled photo: frames flow, the face boxes lie on the
// face, the zoom follows it, the first frames' bytes equal the native
// library's for the same camera frames, and the time per stage is measured.
// A screenshot and the figures are left in web/test-output/.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

import { createHash } from 'node:crypto';

import { EFFECTS, EffectFormat, defaultDecoration, defaultSprite, loadCamfx } from '../camfx.js';
import { effectCall, makeClip, runNative, writtenBuffer } from './native.js';

const WEB = fileURLToPath(new URL('..', import.meta.url));
const OUTPUT = `${WEB}test-output`;
const PHOTO = fileURLToPath(new URL('../../assets/grace_hopper.jpg', import.meta.url));
const CHROMIUM = process.env.CAMFX_CHROMIUM ?? '/usr/bin/chromium';
const CLIP_FRAMES = 90;
// Frames to watch per page, at the clip's 30 per second.
const WATCH_FRAMES = 150;
// The first frames, kept whole for the comparison with the native library.
const KEPT_FRAMES = 3;
// The face in the photo, in its pixels (by eye: brow to chin, ear to ear).
const FACE = { left: 170, top: 150, right: 360, bottom: 335 };

let dir, clip, windows, server, origin, browser;

before(async () => {
  mkdirSync(OUTPUT, { recursive: true });
  dir = mkdtempSync(`${tmpdir()}/camfx-web-browser-`);
  clip = makeClip(PHOTO, dir, CLIP_FRAMES);
  windows = JSON.parse(readFileSync(clip.json, 'utf8'));

  server = spawn('/usr/bin/python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '-d', WEB],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  const port = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (d) => {
      text += d;
      const m = /port (\d+)/.exec(text);
      if (m) resolve(Number(m[1]));
    });
    server.on('exit', (code) => reject(new Error(`http.server exited with ${code}`)));
  });
  origin = `http://127.0.0.1:${port}`;

  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync',
    '--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream',
    `--use-file-for-fake-video-capture=${clip.y4m}`,
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({
    executablePath: CHROMIUM, headless: true, args, userDataDir: `${dir}/profile`, protocolTimeout: 120000,
  });
});

after(async () => {
  await browser?.close();
  server?.kill();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// Opens the page with `query`, watches `frames` frames and returns what the
// page saw of each: the clip frame index (from the code strip), faces, zoom
// state and stage times, and the first frames' buffers (base64).
async function watch(query, frames) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  await page.setViewport({ width: 1000, height: 720 });
  await page.goto(`${origin}/index.html?${query}`);
  await page.waitForFunction(() => window.camfxDemo, { timeout: 30000 });
  const seen = await page.evaluate((frames, kept) => new Promise((resolve) => {
    const demo = window.camfxDemo;
    const records = [];
    const base64 = (bytes) => {
      let s = '';
      for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      return btoa(s);
    };
    demo.onFrame = (info) => {
      const { width: w, height: h, camera } = info;
      let index = 0;
      for (let bit = 0; bit < 8; ++bit) if (camera[(h - 8) * w + bit * 16 + 8] > 128) index |= 1 << bit;
      const r = { index, faces: Array.from(info.faces), zoom: info.zoomAfter, ms: info.ms, width: w, height: h, format: info.cameraFormat };
      if (records.length < kept) {
        Object.assign(r, { camera: base64(camera), zoomed: base64(info.zoomed), output: base64(info.output), zoomBefore: info.zoomBefore, outputFormat: info.outputFormat });
      }
      records.push(r);
      if (records.length === frames) {
        demo.onFrame = null;
        resolve(records);
      }
    };
    demo.start();
  }), frames, KEPT_FRAMES);
  return { page, seen, errors };
}

// The face of the photo in camera pixels for clip frame i.
function faceIn(i, width, height) {
  const win = windows.windows[i];
  const sx = width / win.width, sy = height / win.height;
  return {
    left: (FACE.left - win.left) * sx, right: (FACE.right - win.left) * sx,
    top: (FACE.top - win.top) * sy, bottom: (FACE.bottom - win.top) * sy,
  };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

test('the page tracks the face, follows it with the zoom and matches the native library', async (t) => {
  const effect = 'mosaic';
  const { page, seen, errors } = await watch(`effect=${effect}&layout=i420&zoom=1&mode=1&boxes=1`, WATCH_FRAMES);
  assert.deepEqual(errors, []);
  const { width: w, height: h } = seen[0];
  assert.equal(w, 640);
  assert.equal(h, 480);

  // Frames flow: the camera's loop goes by, not one frame over and over.
  const indices = new Set(seen.map((r) => r.index));
  assert.ok(indices.size >= 30, `${indices.size} different clip frames among ${seen.length}`);

  // A face box on the face: its centre inside the face and its side
  // between a third and one and a half times the face's width.
  let onFace = 0;
  for (const r of seen) {
    const face = faceIn(r.index, w, h);
    const width = face.right - face.left;
    for (let k = 0; k < r.faces.length; k += 3) {
      const [cx, cy, size] = r.faces.slice(k, k + 3);
      if (cx > face.left && cx < face.right && cy > face.top && cy < face.bottom &&
        2 * size > width / 3 && 2 * size < 1.5 * width) {
        onFace += 1;
        break;
      }
    }
  }
  t.diagnostic(`face box on the face in ${onFace} of ${seen.length} frames`);
  assert.ok(onFace >= 0.95 * seen.length, `face box on the face in ${onFace} of ${seen.length} frames`);

  // The zoom follows: after a second to settle it is zoomed in and the
  // face stays in the middle half of the zoomed picture.
  let followed = 0;
  const settled = seen.slice(30);
  for (const r of settled) {
    const [zx, zy, zw] = r.zoom;
    const face = faceIn(r.index, w, h);
    const scale = Math.floor((w * 100) / zw) / 100;
    const fx = w / 2 + ((face.left + face.right) / 2 - zx) * scale;
    const fy = h / 2 + ((face.top + face.bottom) / 2 - zy) * scale;
    if (zw < 0.9 * w && fx > w / 4 && fx < (3 * w) / 4 && fy > h / 4 && fy < (3 * h) / 4) followed += 1;
  }
  t.diagnostic(`zoom on the face in ${followed} of ${settled.length} frames`);
  assert.ok(followed >= 0.95 * settled.length, `zoom on the face in ${followed} of ${settled.length} frames`);
  const xs = settled.map((r) => r.zoom[0]);
  assert.ok(Math.max(...xs) - Math.min(...xs) >= 8, 'the zoom centre moves with the face');

  // The first frames through the native library: the tracker from a fresh
  // start, the zoom from the page's state before each frame, the effect on
  // the zoomed frame.
  const kept = seen.slice(0, KEPT_FRAMES);
  const bytes = (b64) => new Uint8Array(Buffer.from(b64, 'base64'));
  const i32 = (v) => new Uint8Array(new Int32Array([v]).buffer);
  const track = runNative(kept.map((r) => ({
    name: 'FaceTrackDLL', args: [bytes(r.camera), new Uint8Array(120), new Uint8Array(4), w, h, 2],
  })));
  const zoomCalls = kept.map((r, k) => {
    const count = new Int32Array(track[k].buffers[2].buffer.slice(0))[0];
    return {
      name: 'auto_zoom',
      args: [bytes(r.camera), track[k].buffers[1], count, w, h, i32(r.zoomBefore[0]), i32(r.zoomBefore[1]), i32(r.zoomBefore[2]), 2, 1],
    };
  });
  const zoomed = runNative(zoomCalls);
  const effects = runNative(kept.map((r, k) => ({
    name: 'FxVideoMosaic', args: [zoomed[k].buffers[0], zoomed[k].buffers[0].slice(), w, h, 1],
  })));
  kept.forEach((r, k) => {
    const count = new Int32Array(track[k].buffers[2].buffer.slice(0))[0];
    const faces = Array.from(new Int32Array(track[k].buffers[1].buffer.slice(0, 12 * count)));
    assert.deepEqual(r.faces, faces, `frame ${k}: faces`);
    const after = [0, 1, 2].map((j) => new Int32Array(zoomed[k].buffers[2 + j].buffer.slice(0))[0]);
    assert.deepEqual(r.zoom, after, `frame ${k}: zoom state`);
    assert.ok(Buffer.compare(bytes(r.zoomed), zoomed[k].buffers[0]) === 0, `frame ${k}: zoomed bytes`);
    assert.ok(Buffer.compare(bytes(r.output), effects[k].buffers[1]) === 0, `frame ${k}: ${effect} bytes`);
  });
  assert.ok(kept.some((r) => r.faces.length > 0), 'a face among the compared frames');

  const png = `${OUTPUT}/page.png`;
  await page.screenshot({ path: png });
  t.diagnostic(`screenshot: ${png}`);

  const stages = Object.keys(seen[0].ms);
  const figures = Object.fromEntries(stages.map((s) => [s, median(seen.slice(10).map((r) => r.ms[s]))]));
  // What must fit in 12 ms for a 60 frames-per-second camera: reading,
  // tracking, zoom and effect, per frame.
  figures.pipeline = median(seen.slice(10).map((r) => r.ms.read + r.ms.convert + r.ms.track + r.ms.zoom + r.ms.effect));
  figures.cameraFormat = seen[0].format;
  writeFileSync(`${OUTPUT}/timings.json`, JSON.stringify(figures, null, 2) + '\n');
  t.diagnostic(`median ms per 640x480 frame: ${stages.map((s) => `${s} ${figures[s].toFixed(2)}`).join(', ')}; reading to effect ${figures.pipeline.toFixed(2)} (camera ${figures.cameraFormat})`);
  await page.close();
});

test('every effect on the page, in I420 and in RGB24, gives the native bytes', async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  await page.goto(`${origin}/index.html?zoom=1`);
  await page.waitForFunction(() => window.camfxDemo, { timeout: 30000 });
  // One effect per frame, switched between frames, each frame kept: the
  // zoomed frame the effect ran on (the native side's input) and a hash of
  // what the page drew.
  const seen = await page.evaluate(() => import('./camfx.js').then(({ EFFECTS }) => new Promise((resolve) => {
    const demo = window.camfxDemo;
    const plan = [...EFFECTS.map((e) => [e.name, 'i420']), ...EFFECTS.filter((e) => !e.rgbOnly).map((e) => [e.name, 'rgb24'])];
    const records = [];
    let step = -1;
    const base64 = (bytes) => {
      let s = '';
      for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      return btoa(s);
    };
    const pending = [];
    demo.onFrame = (info) => {
      if (step >= 0) {
        const [effect, layout] = plan[step];
        const output = info.output.slice();
        pending.push(crypto.subtle.digest('SHA-256', output).then((d) => {
          records.push({
            effect, layout, width: info.width, height: info.height, outputFormat: info.outputFormat,
            zoomed: base64(info.zoomed), hash: Array.from(new Uint8Array(d), (b) => b.toString(16).padStart(2, '0')).join(''),
          });
        }));
      }
      step += 1;
      if (step === plan.length) {
        demo.onFrame = null;
        demo.stop();
        Promise.all(pending).then(() => resolve(records));
        return;
      }
      [demo.settings.effect, demo.settings.layout] = plan[step];
    };
    demo.start();
  })));
  await page.close();
  assert.deepEqual(errors, []);
  assert.equal(seen.length, EFFECTS.length + EFFECTS.filter((e) => !e.rgbOnly).length);

  // The same effects in the same order natively (the random generator and
  // FxVideoAuto's animation go on from call to call as on the page), on
  // the frames the page converted to RGB24 with the module's conversion.
  const camfx = await loadCamfx();
  const { width: w, height: h } = seen[0];
  const convert = (fn, bytesOut, input) => {
    const a = camfx.buffer(input.length), b = camfx.buffer(bytesOut);
    a.bytes.set(input);
    camfx.wasm[fn](a.ptr, b.ptr, w, h);
    const out = b.bytes.slice();
    a.free();
    b.free();
    return out;
  };
  const pictures = {};
  for (const f of [EffectFormat.I420, EffectFormat.RGB24]) {
    const picture = camfx.frameBuffer(w, h, f), sprite = camfx.frameBuffer(w >> 2, h >> 2, f);
    camfx.rgbaToFrame(defaultDecoration(w, h), w, h, picture, f);
    camfx.rgbaToFrame(defaultSprite(w >> 2, h >> 2), w >> 2, h >> 2, sprite, f);
    pictures[f] = [picture.bytes.slice(), sprite.bytes.slice()];
  }
  const calls = seen.map((r) => {
    const effect = EFFECTS.find((e) => e.name === r.effect);
    const rgb = effect.rgbOnly || r.layout === 'rgb24';
    const f = rgb ? EffectFormat.RGB24 : EffectFormat.I420;
    let src = new Uint8Array(Buffer.from(r.zoomed, 'base64'));
    if (rgb) src = convert('_web_i420_to_bgr24', w * h * 3, src);
    return { name: effect.export, args: effectCall(effect, src, w, h, f, ...pictures[f], w >> 2, h >> 2) };
  });
  const native = runNative(calls);
  seen.forEach((r, k) => {
    const effect = EFFECTS.find((e) => e.name === r.effect);
    let out = native[k].buffers[writtenBuffer(effect)];
    if (r.outputFormat === 'BGRX') out = convert('_web_bgr24_to_bgrx', w * h * 4, out);
    assert.equal(r.outputFormat, effect.rgbOnly || r.layout === 'rgb24' ? 'BGRX' : 'I420', r.effect);
    assert.equal(createHash('sha256').update(out).digest('hex'), r.hash, `${effect.export} on the page in ${r.layout}`);
  });
});

test('the video element route of browsers without a track processor', async (t) => {
  const { page, seen, errors } = await watch('reader=video', 40);
  await page.close();
  assert.deepEqual(errors, []);
  assert.ok(new Set(seen.map((r) => r.index)).size >= 10, 'frames flow');
  const { width: w, height: h } = seen[0];
  // The camera frame as read, whatever layout the browser handed out: the
  // face box still lies on the face.
  const onFace = seen.filter((r) => {
    const face = faceIn(r.index, w, h);
    return r.faces.length > 0 && r.faces[0] > face.left && r.faces[0] < face.right && r.faces[1] > face.top && r.faces[1] < face.bottom;
  }).length;
  t.diagnostic(`camera frames in ${seen[0].format}, face box on the face in ${onFace} of ${seen.length}`);
  assert.ok(onFace >= 0.9 * seen.length, `face box on the face in ${onFace} of ${seen.length} frames`);
});

test('what each route from the camera into the library costs', async (t) => {
  const { page, seen, errors } = await watch('boxes=1', 10);
  assert.deepEqual(errors, []);
  const { width: w, height: h } = seen[0];
  // On a module of its own, so that the page's tracker state is left alone.
  const routes = await page.evaluate((frames) => new Promise((resolve, reject) => {
    const demo = window.camfxDemo;
    import('./camfx.js').then(async ({ loadCamfx, Layout, TrackFormat, EffectFormat }) => {
      const m = await loadCamfx();
      let tracker = null, rgbaTracker, rgba, i420, bgrx, canvas, context;
      const rows = [];
      demo.onCameraFrame = async (frame) => {
        const w = frame.displayWidth, h = frame.displayHeight;
        if (!tracker) {
          rgba = m.buffer(w * h * 4);
          i420 = m.frameBuffer(w, h, EffectFormat.I420);
          bgrx = m.trackBuffer(w, h, TrackFormat.BGRX_BOTTOM_UP);
          tracker = m.createTracker(w, h, TrackFormat.BGRX_BOTTOM_UP);
          rgbaTracker = m.createTracker(w, h, Layout.RGBA);
          canvas = new OffscreenCanvas(w, h);
          context = canvas.getContext('2d', { willReadFrequently: true });
        }
        const r = {};
        let t = performance.now();
        try {
          await frame.copyTo(rgba.bytes, { format: 'RGBA' });
          r.copyToRgba = performance.now() - t;
        } catch {
          r.copyToRgba = null;
        }
        t = performance.now();
        context.drawImage(frame, 0, 0);
        rgba.bytes.set(context.getImageData(0, 0, w, h).data);
        r.canvasRgba = performance.now() - t;
        t = performance.now();
        m.wasm._web_rgbx_to_bgrx_bottom_up(rgba.ptr, 4 * w, 0, 2, bgrx.ptr, w, h);
        r.rgbaToBgrx = performance.now() - t;
        t = performance.now();
        m.wasm._web_rgbx_to_i420(rgba.ptr, 4 * w, 0, 2, i420.ptr, w, h);
        r.rgbaToI420 = performance.now() - t;
        t = performance.now();
        const count = tracker.track(bgrx);
        r.trackBgrx = performance.now() - t;
        r.faces = Array.from(tracker.faces.slice(0, 3 * count));
        t = performance.now();
        const rgbaCount = rgbaTracker.track(rgba);
        r.trackRgba = performance.now() - t;
        r.rgbaFaces = Array.from(rgbaTracker.faces.slice(0, 3 * rgbaCount));
        rows.push(r);
        if (rows.length === frames) {
          demo.onCameraFrame = null;
          resolve(rows);
        }
      };
    }).catch(reject);
  }), 60);
  const figures = {};
  for (const key of ['copyToRgba', 'canvasRgba', 'rgbaToBgrx', 'rgbaToI420', 'trackBgrx', 'trackRgba']) {
    const values = routes.slice(10).map((r) => r[key]).filter((v) => v !== null);
    figures[key] = values.length ? median(values) : null;
  }
  // The bottom-up route finds the face too, upside down in memory.
  const found = routes.filter((r) => r.faces.length > 0 && r.faces[1] > h / 3).length;
  assert.ok(found >= 0.9 * routes.length, `faces on the BGRX route in ${found} of ${routes.length} frames`);
  // The top-down RGBA frame, tracked as it is, finds them the right way up.
  const upright = routes.filter((r) => r.rgbaFaces.length > 0 && r.rgbaFaces[1] < (2 * h) / 3).length;
  assert.ok(upright >= 0.9 * routes.length, `faces on the RGBA route in ${upright} of ${routes.length} frames`);
  const file = `${OUTPUT}/timings.json`;
  let all = {};
  try {
    all = JSON.parse(readFileSync(file, 'utf8'));
  } catch { /* the first test did not write it */ }
  writeFileSync(file, JSON.stringify({ ...all, routes: figures }, null, 2) + '\n');
  t.diagnostic(`median ms per ${w}x${h} frame: ${Object.entries(figures).map(([k, v]) => `${k} ${v === null ? 'n/a' : v.toFixed(2)}`).join(', ')}`);
  await page.close();
});
