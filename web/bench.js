// Milliseconds per call of the exports the demo page runs on every frame,
// in this process's WebAssembly engine (Node), on 640x480 frames of the
// clip the browser test plays, beside the native library's times on the
// same frames:  node web/bench.js [CLIP.y4m]
// It needs the native reference program (built by make web-test), which
// also makes the clip when none is given.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';

import { EFFECTS, EffectFormat, TrackFormat, loadCamfx } from './camfx.js';
import { REF, makeClip } from './test/native.js';

const readY4m = (bytes) => {
  const end = bytes.indexOf(10);
  const header = bytes.subarray(0, end).toString();
  const w = Number(/ W(\d+)/.exec(header)[1]), h = Number(/ H(\d+)/.exec(header)[1]);
  const size = (w * h * 3) / 2;
  const frames = [];
  for (let at = end + 1; at + 6 + size <= bytes.length; at += 6 + size) frames.push(bytes.subarray(at + 6, at + 6 + size));
  return { w, h, frames };
};

let path = process.argv[2];
let dir = null;
if (!path) {
  dir = mkdtempSync(`${tmpdir()}/camfx-web-bench-`);
  path = makeClip(fileURLToPath(new URL('../assets/grace_hopper.jpg', import.meta.url)), dir, 30).y4m;
}
const { w, h, frames } = readY4m(readFileSync(path));
const native = new Map(spawnSync(REF, ['bench', path]).stdout.toString().trim().split('\n')
  .map((line) => { const at = line.lastIndexOf(' '); return [line.slice(0, at), Number(line.slice(at + 1))]; }));
if (dir) rmSync(dir, { recursive: true, force: true });

const camfx = await loadCamfx();
const frame = camfx.frameBuffer(w, h, EffectFormat.I420);
const work = camfx.frameBuffer(w, h, EffectFormat.I420);
const out = camfx.frameBuffer(w, h, EffectFormat.I420);
const tracker = camfx.createTracker(w, h, TrackFormat.I420);
const zoom = camfx.createZoom(w, h, TrackFormat.I420);
const runner = camfx.createEffectRunner(w, h, EffectFormat.I420);

const time = (fn, rounds = 3) => {
  const times = [];
  for (let r = 0; r < rounds; ++r)
    for (const f of frames) {
      frame.bytes.set(f);
      const t = performance.now();
      fn();
      times.push(performance.now() - t);
    }
  times.sort((a, b) => a - b);
  return times[times.length >> 1];
};

const hits = camfx.buffer(120), count = camfx.buffer(4);
const rows = [
  ['FaceTrackDLL I420', time(() => camfx.FaceTrackDLL(frame, hits, count, w, h, TrackFormat.I420))],
  ['camfx_tracker_run I420', time(() => tracker.track(frame))],
];
// auto_zoom (the export, then the stream's zoom) on the faces of each
// frame, the tracker's time left out.
{
  const state = camfx.buffer(12);
  state.int32.set([w >> 1, h >> 1, w]);
  const times = [[], []];
  for (const f of frames) {
    frame.bytes.set(f);
    tracker.track(frame);
    work.bytes.set(frame.bytes);
    let t = performance.now();
    camfx.auto_zoom(work, tracker.hits, tracker.count, w, h, state, state.ptr + 4, state.ptr + 8, TrackFormat.I420, 1);
    times[0].push(performance.now() - t);
    work.bytes.set(frame.bytes);
    t = performance.now();
    zoom.follow(work, tracker);
    times[1].push(performance.now() - t);
  }
  for (const list of times) list.sort((a, b) => a - b);
  rows.push(['auto_zoom I420', times[0][times[0].length >> 1]]);
  rows.push(['camfx_auto_zoom I420', times[1][times[1].length >> 1]]);
}
for (const e of EFFECTS) if (!e.rgbOnly) rows.push([`${e.export} I420`, time(() => runner.run(e.name, frame, out), 1)]);
console.log(`${w}x${h}, ${frames.length} frames    wasm      native`);
for (const [name, ms] of rows) {
  const n = native.get(name);
  console.log(`${name.padEnd(24)} ${ms.toFixed(2).padStart(5)} ms${n === undefined ? '' : `  ${n.toFixed(2).padStart(5)} ms`}`);
}
