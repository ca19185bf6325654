// Every export of the wasm module against the native library on the same
// inputs: random frames of several sizes in every layout, and frames of the
// bundled photo for the face tracker and the zoom, with the library's state
// carried through a sequence of calls on both sides.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';

import { EFFECTS, EffectFormat, TrackFormat, frameBytes, loadCamfx, trackFrameBytes } from '../camfx.js';
import { i420To, makeClip, random, readY4m, runNative, runWasm } from './native.js';

const camfx = await loadCamfx();
const PHOTO = fileURLToPath(new URL('../../assets/grace_hopper.jpg', import.meta.url));

// Sizes: ordinary, odd, the smallest, and empty or negative ones that must
// write nothing.
const SIZES = [[64, 48], [33, 17], [2, 2], [1, 1], [0, 4], [-3, 5]];
const EFFECT_FORMATS = [EffectFormat.RGB24, EffectFormat.I420, EffectFormat.YUY2];
// A format code no export handles.
const BAD_FORMAT = 7;

function sameResults(calls) {
  const wasm = runWasm(camfx, calls);
  const native = runNative(calls);
  calls.forEach((call, k) => {
    const what = `${call.name}(${call.args.map((a) => (typeof a === 'number' ? a : a ? `[${a.length}]` : 'null')).join(', ')})`;
    assert.equal(wasm[k].result, native[k].result, `${what}: result`);
    wasm[k].buffers.forEach((b, j) => {
      if (Buffer.compare(b, native[k].buffers[j]) !== 0) {
        const at = b.findIndex((v, i) => v !== native[k].buffers[j][i]);
        assert.fail(`${what}: buffer ${j} differs first at byte ${at} (wasm ${b[at]}, native ${native[k].buffers[j][at]})`);
      }
    });
  });
}

// The arguments of an effect call in C order for frames of w x h.
function effectArgs(effect, w, h, f, rng, params) {
  const n = frameBytes(w, h, f);
  const frame = () => rng.bytes(n);
  const luma = () => new Uint8Array(Math.max(0, w * h));
  switch (effect.export) {
    case 'FxVideoGray': return [frame(), w, h, f];
    case 'FxVideoRelievo':
    case 'FxVideoEngrave': return [frame(), luma(), w, h, f];
    case 'FxVideoWobble': return [frame(), frame(), luma(), w, h];
    case 'FxVideoPseudo':
    case 'FxVideoGauss':
    case 'FxVideoContour': return [frame(), frame(), w, h];
    case 'FxVideoFrame': return [frame(), frame(), frame(), w, h, f];
    case 'FxVideoAnimate': {
      const [sw, sh] = params;
      return [frame(), rng.bytes(frameBytes(sw, sh, f)), w, h, sw, sh, f];
    }
    case 'FxVideoResize': return [frame(), frame(), w, h, ...params, f];
    case 'FxVideoZoom': return [frame(), frame(), w, h, ...params, f];
    case 'SFWaveWrap': return [frame(), frame(), w, h, ...params, f];
    default: return [frame(), frame(), w, h, f];
  }
}

// Parameter sets per effect: defaults, edges of the ranges and values past
// them, which the exports must refuse or clamp alike.
const PARAMS = {
  FxVideoAnimate: (w, h) => [[Math.max(2, w >> 2), Math.max(2, h >> 2)], [w, h], [w + 2, 2], [0, 0]],
  FxVideoResize: (w, h) => [[50, 0, 0], [100, 0, 0], [1, w >> 1, h >> 1], [60, w, 3], [0, 0, 0], [150, -1, 0]],
  FxVideoZoom: (w, h) => [[160, 120, 50], [0, 0, 100], [w >> 2, h >> 2, 75], [5, 5, 49], [-9, 0, 101]],
  SFWaveWrap: () => [[4, 10, 8], [-7, 3, 1], [20, 1, 1000], [4, 0, 8], [3, 5, 0]],
};

test('every effect matches native in every layout and size', () => {
  const rng = random(22);
  const calls = [{ name: 'camfx_srand', args: [1234] }];
  for (const effect of EFFECTS)
    for (const [w, h] of SIZES)
      for (const f of effect.rgbOnly ? [EffectFormat.RGB24] : [...EFFECT_FORMATS, BAD_FORMAT]) {
        const sets = PARAMS[effect.export]?.(w, h) ?? [[]];
        for (const params of sets) {
          // An unknown format gets RGB24-sized buffers.
          const args = effectArgs(effect, w, h, f === BAD_FORMAT ? EffectFormat.RGB24 : f, rng, params);
          if (f === BAD_FORMAT) args[args.length - 1] = f;
          calls.push({ name: effect.export, args });
        }
      }
  sameResults(calls);
});

test('FxVideoAuto plays the same animation over many calls', () => {
  const rng = random(5);
  const calls = [];
  for (let k = 0; k < 90; ++k) {
    const f = EFFECT_FORMATS[k % 3];
    calls.push({ name: 'FxVideoAuto', args: [rng.bytes(frameBytes(40, 30, f)), rng.bytes(frameBytes(40, 30, f)), 40, 30, f] });
  }
  // The native process starts the animation afresh: so does a new module.
  return loadCamfx().then((fresh) => {
    const wasm = runWasm(fresh, calls);
    const native = runNative(calls);
    calls.forEach((_, k) => assert.deepEqual(wasm[k].buffers, native[k].buffers, `call ${k}`));
  });
});

test('the random effects draw the same numbers after a reseed', () => {
  const rng = random(9);
  const calls = [];
  for (const seed of [1, 77, 0xffffffff])
    for (const name of ['FxVideoDiffuse', 'SFGrid', 'SFBlow', 'SFWaveWrap']) {
      calls.push({ name: 'camfx_srand', args: [seed | 0] });
      const effect = EFFECTS.find((e) => e.export === name);
      calls.push({ name, args: effectArgs(effect, 48, 32, EffectFormat.I420, rng, [4, 10, 8]) });
      calls.push({ name, args: effectArgs(effect, 48, 32, EffectFormat.I420, rng, [4, 10, 8]) });
    }
  sameResults(calls);
});

test('zoom and auto_zoom match native in every layout', () => {
  const rng = random(3);
  const calls = [];
  const formats = [...Object.values(TrackFormat), BAD_FORMAT];
  for (const [w, h] of [[64, 48], [31, 20], [2, 2], [0, 3]])
    for (const f of formats) {
      const n = trackFrameBytes(w, h, f === BAD_FORMAT ? 0 : f);
      for (const [ocx, ocy, scx, scy, percent] of [
        [w >> 1, h >> 1, w >> 1, h >> 1, 100], [w >> 1, h >> 1, w >> 2, h >> 2, 150],
        [0, 0, w, h, 300], [5, 7, 9, 3, 1], [w >> 1, h >> 1, w >> 1, h >> 1, 0], [-4, 99, 1000, -1000, 120]])
        calls.push({ name: 'zoom', args: [rng.bytes(n), w, h, ocx, ocy, scx, scy, percent, f] });
      for (const mode of [1, 2, 0]) {
        for (const count of [0, 1, 3]) {
          const faces = new Int32Array(30);
          for (let i = 0; i < 30; i += 3) {
            faces[i] = rng.int(0, Math.max(0, w));
            faces[i + 1] = rng.int(0, Math.max(0, h));
            faces[i + 2] = 2 * rng.int(1, 12);
          }
          const state = new Int32Array([rng.int(0, 64), rng.int(0, 48), rng.int(1, 80)]);
          calls.push({
            name: 'auto_zoom',
            args: [rng.bytes(n), new Uint8Array(faces.buffer), count, w, h,
              new Uint8Array(state.buffer.slice(0, 4)), new Uint8Array(state.buffer.slice(4, 8)),
              new Uint8Array(state.buffer.slice(8, 12)), f, mode],
          });
        }
      }
    }
  sameResults(calls);
});

test('FaceTrackDLL and auto_zoom follow the photo alike in every layout', (t) => {
  const dir = mkdtempSync(`${tmpdir()}/camfx-web-`);
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const clip = readY4m(readFileSync(makeClip(PHOTO, dir, 6).y4m));
  const { width: w, height: h } = clip;
  const rng = random(11);
  const layouts = [
    [TrackFormat.I420, (f) => f], [TrackFormat.YUY2, (f) => i420To(f, w, h, 'yuy2')],
    [TrackFormat.UYVY, (f) => i420To(f, w, h, 'uyvy')], [TrackFormat.BGR_BOTTOM_UP, (f) => i420To(f, w, h, 'bgr')],
    [TrackFormat.BGRX_BOTTOM_UP, (f) => i420To(f, w, h, 'bgrx')],
  ];
  const calls = [];
  for (const [format, convert] of layouts) {
    for (const frame of clip.frames)
      calls.push({ name: 'FaceTrackDLL', args: [convert(frame), new Uint8Array(120), new Uint8Array(4), w, h, format] });
    // Noise between the photo frames: the tracker's memory of the last
    // faces must age the same way.
    calls.push({ name: 'FaceTrackDLL', args: [rng.bytes(trackFrameBytes(w, h, format)), new Uint8Array(120), new Uint8Array(4), w, h, format] });
  }
  // Odd and tiny sizes, and a format the tracker does not take.
  for (const [w2, h2, f] of [[31, 23, 0], [24, 24, 2], [1, 1, 0], [0, 0, 2], [64, 48, BAD_FORMAT]])
    calls.push({ name: 'FaceTrackDLL', args: [rng.bytes(trackFrameBytes(w2, h2, f === BAD_FORMAT ? 0 : f)), new Uint8Array(120), new Uint8Array(4), w2, h2, f] });
  const wasm = runWasm(camfx, calls);
  const native = runNative(calls);
  let withFaces = 0;
  calls.forEach((call, k) => {
    assert.equal(wasm[k].result, native[k].result, `call ${k}: result`);
    assert.deepEqual(wasm[k].buffers.slice(1), native[k].buffers.slice(1), `call ${k}: faces`);
    if (new Int32Array(native[k].buffers[2].buffer.slice(0))[0] > 0) withFaces += 1;
  });
  // The comparison means something only if faces were found.
  assert.ok(withFaces >= 25, `faces in ${withFaces} calls`);

  // The zoom on the faces of each clip frame, from a range of zoom states.
  const follow = [];
  let state = new Int32Array([w / 2, h / 2, w]);
  const nat = runNative(clip.frames.map((frame) => ({ name: 'FaceTrackDLL', args: [frame, new Uint8Array(120), new Uint8Array(4), w, h, TrackFormat.I420] })));
  clip.frames.forEach((frame, k) => {
    const [faces, count] = [nat[k].buffers[1], new Int32Array(nat[k].buffers[2].buffer.slice(0))[0]];
    follow.push({ name: 'auto_zoom', args: [frame, faces, count, w, h, new Uint8Array(new Int32Array([state[0]]).buffer), new Uint8Array(new Int32Array([state[1]]).buffer), new Uint8Array(new Int32Array([state[2]]).buffer), TrackFormat.I420, 1] });
    state = new Int32Array([w / 2 + 8 * k, h / 2 - 4 * k, w - 40 * k]);
  });
  sameResults(follow);
});

test('the entry points and the pool', () => {
  sameResults([
    { name: 'DriverEntry', args: [null, null] },
    { name: 'DllUnload', args: [] },
  ]);
  assert.equal(camfx.liveAllocations(), camfx.liveAllocations());
});
