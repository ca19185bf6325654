// The JavaScript wrapper: its views into module memory, its one-tracker
// rule, and EffectRunner calling each export with the right arguments (its
// output against the native library's on the same frame).
import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  EFFECTS, EffectFormat, TrackFormat, defaultDecoration, defaultSprite, frameBytes, loadCamfx, trackFrameBytes,
} from '../camfx.js';
import { random, runNative } from './native.js';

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

test('sizes, and one tracker per module', async () => {
  const camfx = await loadCamfx();
  for (const [w, h] of [[640, 480], [33, 17], [0, 5], [-1, 4]])
    for (const f of [0, 1, 2, 3]) {
      assert.equal(frameBytes(w, h, f), w > 0 && h > 0 ? [3 * w * h, Math.floor(1.5 * w * h), 2 * w * h, 0][f] : 0);
      assert.equal(trackFrameBytes(w, h, f), w > 0 && h > 0 ? [4 * w * h, 3 * w * h, Math.floor(1.5 * w * h), 2 * w * h][f] : 0);
    }
  assert.throws(() => camfx.frameBuffer(0, 4, EffectFormat.I420), /no effect frame/);
  const tracker = camfx.createTracker(64, 48, TrackFormat.I420);
  assert.throws(() => camfx.createTracker(64, 48, TrackFormat.I420), /a tracker is open/);
  tracker.close();
  camfx.createTracker(64, 48, TrackFormat.I420).close();
  const other = await loadCamfx();
  other.createTracker(64, 48, TrackFormat.I420);
});

// The native call EffectRunner.run(name) stands for, dst a copy of src.
function nativeCall(effect, src, w, h, f, picture, sprite, sw, sh) {
  const dst = src.slice();
  const luma = new Uint8Array(w * h);
  const p = Object.fromEntries(effect.params.map((q) => [q.name, q.value]));
  switch (effect.export) {
    case 'FxVideoGray': return [dst, w, h, f];
    case 'FxVideoRelievo': case 'FxVideoEngrave': return [dst, luma, w, h, f];
    case 'FxVideoWobble': return [src, dst, luma, w, h];
    case 'FxVideoPseudo': case 'FxVideoGauss': case 'FxVideoContour': return [src, dst, w, h];
    case 'FxVideoFrame': return [src, dst, picture, w, h, f];
    case 'FxVideoAnimate': return [dst, sprite, w, h, sw, sh, f];
    case 'FxVideoResize': return [src, dst, w, h, p.percent, p.left, p.top, f];
    case 'FxVideoZoom': return [src, dst, w, h, p.left, p.top, p.percent, f];
    case 'SFWaveWrap': return [src, dst, w, h, p.amplitude, p.columnDivisor, p.rowDivisor, f];
    default: return [src, dst, w, h, f];
  }
}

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
      calls.push({ name: effect.export, args: nativeCall(effect, input, w, h, f, picture.bytes.slice(), sprite.bytes.slice(), sw, sh) });
    }
    const native = runNative(calls).slice(1);
    outputs.forEach(([effect, out], k) => {
      // The frame written: the first buffer of the in-place effects.
      const written = ['FxVideoGray', 'FxVideoRelievo', 'FxVideoEngrave', 'FxVideoAnimate'].includes(effect.export) ? 0 : 1;
      assert.ok(Buffer.compare(out, native[k].buffers[written]) === 0, `${effect.export} in format ${f}`);
    });
  }
  assert.throws(() => camfx.createEffectRunner(8, 8, EffectFormat.I420).run('sepia', null, null), /no effect named/);
});
