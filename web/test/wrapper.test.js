// The JavaScript wrapper: its views into module memory, the per-stream
// trackers and zooms, and EffectRunner calling each export with the right arguments (its
// output against the native library's on the same frame).
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';

import {
  EFFECTS, EffectFormat, Layout, TrackFormat, defaultDecoration, defaultSprite, frameBytes, layoutBytes, loadCamfx,
  trackFrameBytes,
} from '../camfx.js';
import { effectCall, makeClip, random, runNative, writtenBuffer } from './native.js';

test('buffer views follow the memory when it grows', async () => {
  const camfx = await loadCamfx();
  const a = camfx.buffer(1000);
  a.bytes.fill(7);
  const before = camfx.wasm.HEAPU8.buffer;
  const big = camfx.buffer(96 << 20);
  assert.notEqual(camfx.wasm.HEAPU8.buffer, before, 'the memory grew');
  assert.equal(a.bytes.length, 1000);
  a.bytes[999] = 9;
  assert.equal(camfx.wasm.HEAPU8[a.ptr + 999], 9);
  assert.equal(camfx.wasm.HEAPU8[a.ptr], 7);
  big.free();
  a.free();
});

test('sizes', async () => {
  const camfx = await loadCamfx();
  for (const [w, h] of [[640, 480], [33, 17], [0, 5], [-1, 4]])
    for (const f of [0, 1, 2, 3]) {
      assert.equal(frameBytes(w, h, f), w > 0 && h > 0 ? [3 * w * h, Math.floor(1.5 * w * h), 2 * w * h, 0][f] : 0);
      assert.equal(trackFrameBytes(w, h, f), w > 0 && h > 0 ? [4 * w * h, 3 * w * h, Math.floor(1.5 * w * h), 2 * w * h][f] : 0);
      assert.equal(layoutBytes(w, h, f), trackFrameBytes(w, h, f));
    }
  assert.equal(layoutBytes(6, 4, Layout.RGBA), 96);
  assert.equal(layoutBytes(6, 4, 9), 0);
  assert.throws(() => camfx.frameBuffer(0, 4, EffectFormat.I420), /no effect frame/);
  assert.throws(() => camfx.createTracker(0, 4, Layout.I420), /no frame/);
});

// Trackers and zooms of several streams in one module, each with state of
// its own, give what FaceTrackDLL and auto_zoom give each stream alone; a
// top-down RGBA frame (green carrying the luma) is tracked as it is.
test('streams of one module: trackers and zooms of their own, top-down RGBA taken as it is', async (t) => {
  const dir = mkdtempSync(`${tmpdir()}/camfx-web-wrapper-`);
  const clip = makeClip(fileURLToPath(new URL('../../assets/grace_hopper.jpg', import.meta.url)), dir, 6);
  const bytes = readFileSync(clip.y4m);
  rmSync(dir, { recursive: true, force: true });
  const end = bytes.indexOf(10);
  const [w, h] = [Number(/ W(\d+)/.exec(bytes.subarray(0, end))[1]), Number(/ H(\d+)/.exec(bytes.subarray(0, end))[1])];
  const size = (w * h * 3) / 2;
  const frames = [];
  for (let at = end + 1; at + 6 + size <= bytes.length; at += 6 + size) frames.push(bytes.subarray(at + 6, at + 6 + size));

  const camfx = await loadCamfx();
  const i420 = camfx.trackBuffer(w, h, TrackFormat.I420);
  const rgba = camfx.buffer(layoutBytes(w, h, Layout.RGBA));
  const work = camfx.trackBuffer(w, h, TrackFormat.I420);
  const streams = [camfx.createTracker(w, h, Layout.I420), camfx.createTracker(w, h, Layout.RGBA)];
  const zoom = camfx.createZoom(w, h, Layout.I420);
  const hits = camfx.buffer(120), count = camfx.buffer(4), state = camfx.buffer(12);
  state.int32.set([w >> 1, h >> 1, w]);
  let found = 0;
  for (const frame of frames) {
    i420.bytes.set(frame);
    const px = rgba.bytes;
    for (let i = 0; i < w * h; ++i) px.set([255 - frame[i], frame[i], 7, 255], 4 * i);
    camfx.FaceTrackDLL(i420, hits, count, w, h, TrackFormat.I420);
    const expected = Array.from(hits.int32.subarray(0, 3 * count.int32[0]));
    streams[0].track(i420);
    streams[1].track(rgba);
    for (const s of streams) {
      assert.equal(s.status, 0);
      assert.deepEqual(Array.from(s.faces.subarray(0, 3 * s.count)), expected);
    }
    found += expected.length > 0;

    work.bytes.set(frame);
    zoom.follow(work, streams[0]);
    camfx.auto_zoom(i420, hits, count.int32[0], w, h, state, state.ptr + 4, state.ptr + 8, TrackFormat.I420, 1);
    assert.deepEqual([zoom.cx, zoom.cy, zoom.zoomWidth], Array.from(state.int32));
    assert.ok(Buffer.compare(work.bytes, i420.bytes) === 0, 'zoomed bytes');
  }
  t.diagnostic(`faces in ${found} of ${frames.length} frames`);
  assert.ok(found > 0);
  // A face maps through an unzoomed state to itself.
  zoom.reset();
  assert.deepEqual(zoom.mapFace(streams[0], 0), Array.from(streams[0].faces.subarray(0, 3)));
  for (const s of streams) s.close();
  zoom.close();
});

test('EffectRunner gives the native output of every effect', async () => {
  const camfx = await loadCamfx();
  const [w, h] = [320, 240];
  const rng = random(4);
  for (const f of [EffectFormat.RGB24, EffectFormat.I420]) {
    const runner = camfx.createEffectRunner(w, h, f);
    const src = camfx.frameBuffer(w, h, f);
    const dst = camfx.frameBuffer(w, h, f);
    const picture = camfx.frameBuffer(w, h, f);
    camfx.rgbaToFrame(defaultDecoration(w, h), w, h, picture, f);
    const [sw, sh] = [w >> 2, h >> 2];
    const sprite = camfx.frameBuffer(sw, sh, f);
    camfx.rgbaToFrame(defaultSprite(sw, sh), sw, sh, sprite, f);
    const calls = [{ name: 'camfx_srand', args: [5] }];
    const outputs = [];
    camfx.srand(5);
    for (const effect of EFFECTS) {
      if (effect.rgbOnly && f !== EffectFormat.RGB24) {
        assert.throws(() => runner.run(effect.name, src, dst), /RGB24 frames only/);
        continue;
      }
      const input = rng.bytes(frameBytes(w, h, f));
      src.bytes.set(input);
      runner.run(effect.name, src, dst);
      outputs.push([effect, dst.bytes.slice()]);
      calls.push({ name: effect.export, args: effectCall(effect, input, w, h, f, picture.bytes.slice(), sprite.bytes.slice(), sw, sh) });
    }
    const native = runNative(calls).slice(1);
    outputs.forEach(([effect, out], k) => {
      assert.ok(Buffer.compare(out, native[k].buffers[writtenBuffer(effect)]) === 0, `${effect.export} in format ${f}`);
    });
  }
  assert.throws(() => camfx.createEffectRunner(8, 8, EffectFormat.I420).run('sepia', null, null), /no effect named/);
});

test('frame conversions of the module', async () => {
  const camfx = await loadCamfx();
  const m = camfx.wasm;
  // 2x2 blocks of one colour: RGBA in, I420 out. Magenta must land on the
  // library's key colour, neutral colours on neutral chroma.
  for (const [rgb, yuv] of [
    [[255, 0, 255], [105, 212, 235]], [[128, 128, 128], [128, 128, 128]], [[0, 0, 0], [0, 128, 128]],
    [[255, 255, 255], [255, 128, 128]], [[255, 0, 0], [76, 85, 255]], [[0, 0, 255], [29, 255, 107]],
  ]) {
    const px = new Uint8Array(16);
    for (let i = 0; i < 4; ++i) px.set([...rgb, 255], 4 * i);
    const bgra = new Uint8Array(16);
    for (let i = 0; i < 4; ++i) bgra.set([rgb[2], rgb[1], rgb[0], 0], 4 * i);
    for (const [pixels, order] of [[px, 'RGBA'], [bgra, 'BGRX']]) {
      const out = camfx.buffer(6);
      camfx.rgbaToFrame(pixels, 2, 2, out, EffectFormat.I420, 8, order);
      assert.deepEqual(Array.from(out.bytes), [yuv[0], yuv[0], yuv[0], yuv[0], yuv[1], yuv[2]], `${rgb} as ${order}`);
      out.free();
    }
  }
  const [w, h] = [6, 4];
  const rng = random(8);
  const rgba = rng.bytes(w * h * 4);
  const src = camfx.buffer(w * h * 4);
  src.bytes.set(rgba);
  // Bottom-up BGRX: the rows reversed, red and blue swapped.
  const bgrx = camfx.buffer(w * h * 4);
  m._web_rgbx_to_bgrx_bottom_up(src.ptr, 4 * w, 0, 2, bgrx.ptr, w, h);
  for (let y = 0; y < h; ++y)
    for (let x = 0; x < w; ++x) {
      const s = 4 * (y * w + x), d = 4 * ((h - 1 - y) * w + x);
      assert.deepEqual(Array.from(bgrx.bytes.subarray(d, d + 4)), [rgba[s + 2], rgba[s + 1], rgba[s], rgba[s + 3]]);
    }
  // RGB24 is B G R.
  const bgr = camfx.buffer(w * h * 3);
  camfx.rgbaToFrame(rgba, w, h, bgr, EffectFormat.RGB24);
  for (let i = 0; i < w * h; ++i)
    assert.deepEqual(Array.from(bgr.bytes.subarray(3 * i, 3 * i + 3)), [rgba[4 * i + 2], rgba[4 * i + 1], rgba[4 * i]]);
  // BGR24 to BGRX.
  m._web_bgr24_to_bgrx(bgr.ptr, bgrx.ptr, w, h);
  for (let i = 0; i < w * h; ++i)
    assert.deepEqual(Array.from(bgrx.bytes.subarray(4 * i, 4 * i + 4)), [...bgr.bytes.subarray(3 * i, 3 * i + 3), 255]);
  // I420 back to BGR24.
  const grey = camfx.buffer(8 * 2 * 4);
  for (let i = 0; i < 16; ++i) grey.bytes.set([i * 16, i * 16, i * 16, 255], 4 * i);
  const yuv = camfx.buffer(24);
  m._web_rgbx_to_i420(grey.ptr, 32, 0, 2, yuv.ptr, 8, 2);
  const back = camfx.buffer(48);
  m._web_i420_to_bgr24(yuv.ptr, back.ptr, 8, 2);
  // Greys keep neutral chroma, so they come back exactly.
  for (let i = 0; i < 16; ++i) assert.deepEqual(Array.from(back.bytes.subarray(3 * i, 3 * i + 3)), [i * 16, i * 16, i * 16]);
  // NV12 to I420: the chroma pairs split into their planes.
  const nv12 = camfx.buffer(w * h * 3 / 2);
  nv12.bytes.set(rng.bytes(w * h * 3 / 2));
  const i420 = camfx.buffer(w * h * 3 / 2);
  m._web_nv12_to_i420(nv12.ptr, w, nv12.ptr + w * h, w, i420.ptr, w, h);
  const n = nv12.bytes, o = i420.bytes, q = (w / 2) * (h / 2);
  assert.deepEqual(o.subarray(0, w * h), n.subarray(0, w * h));
  for (let i = 0; i < q; ++i) {
    assert.equal(o[w * h + i], n[w * h + 2 * i]);
    assert.equal(o[w * h + q + i], n[w * h + 2 * i + 1]);
  }
});
