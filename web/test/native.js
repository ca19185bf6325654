// The native library for the web tests: web/native's camfx_web_ref, built
// by `make web-test` (CAMFX_WEB_REF names another build of it).
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export const REF = process.env.CAMFX_WEB_REF ??
  fileURLToPath(new URL('../../build-web/native/camfx_web_ref', import.meta.url));

if (!existsSync(REF)) throw new Error(`${REF} is missing: run make web-test (or build web/native)`);

// A call is { name, args }, args in the export's C order: numbers for its
// integers, Uint8Arrays for its pointers (null for a null pointer).
// Results are { result, buffers } with the buffers' bytes after the call.
export function runNative(calls) {
  const parts = [];
  const i32 = (v) => {
    const b = Buffer.alloc(4);
    b.writeInt32LE(v | 0);
    return b;
  };
  for (const { name, args } of calls) {
    parts.push(i32(name.length), Buffer.from(name), i32(args.length));
    for (const a of args) {
      if (typeof a === 'number') {
        parts.push(Buffer.from('i'), i32(a));
      } else {
        parts.push(Buffer.from('p'), i32(a === null ? -1 : a.length));
        if (a) parts.push(Buffer.from(a.buffer, a.byteOffset, a.length));
      }
    }
  }
  const run = spawnSync(REF, ['calls'], { input: Buffer.concat(parts), maxBuffer: 1 << 30 });
  if (run.status !== 0) throw new Error(`camfx_web_ref failed: ${run.stderr}`);
  const out = run.stdout;
  let at = 0;
  return calls.map(({ args }) => {
    const result = out.readInt32LE(at);
    at += 4;
    const buffers = [];
    for (const a of args) {
      if (typeof a === 'number' || a === null) continue;
      buffers.push(new Uint8Array(out.subarray(at, at + a.length)));
      at += a.length;
    }
    return { result, buffers };
  });
}

// The same calls on the wasm module (a loaded Camfx), in order.
export function runWasm(camfx, calls) {
  return calls.map(({ name, args }) => {
    const blocks = args.map((a) => {
      if (typeof a === 'number' || a === null) return null;
      const b = camfx.buffer(a.length);
      b.bytes.set(a);
      return b;
    });
    const fn = name === 'camfx_srand' ? (s) => camfx.srand(s) : camfx[name];
    const result = fn(...args.map((a, k) => (blocks[k] ?? a))) ?? 0;
    const buffers = blocks.filter((b) => b).map((b) => {
      const copy = b.bytes.slice();
      b.free();
      return copy;
    });
    return { result, buffers };
  });
}

// A small deterministic generator for random frames.
export function random(seed) {
  let s = seed >>> 0 || 1;
  const next = () => {
    s ^= s << 13;
    s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5;
    s >>>= 0;
    return s;
  };
  return {
    int: (lo, hi) => lo + (next() % (hi - lo + 1)),
    bytes: (n) => {
      const b = new Uint8Array(Math.max(0, n));
      for (let i = 0; i < b.length; ++i) b[i] = next() & 255;
      return b;
    },
  };
}

// The frames of a 4:2:0 Y4M file made by camfx_web_ref clip.
export function readY4m(bytes) {
  const headerEnd = bytes.indexOf(10);
  const header = Buffer.from(bytes.subarray(0, headerEnd)).toString();
  const width = Number(/ W(\d+)/.exec(header)[1]);
  const height = Number(/ H(\d+)/.exec(header)[1]);
  const size = (width * height * 3) / 2;
  const frames = [];
  for (let at = headerEnd + 1; at < bytes.length; at += 6 + size)
    frames.push(new Uint8Array(bytes.subarray(at + 6, at + 6 + size)));
  return { width, height, frames };
}

// Makes the clip of PHOTO (n frames) into dir: { y4m, windows path }.
export function makeClip(photo, dir, frames) {
  const y4m = `${dir}/clip.y4m`;
  const json = `${dir}/clip.json`;
  const run = spawnSync(REF, ['clip', photo, y4m, String(frames), json]);
  if (run.status !== 0) throw new Error(`camfx_web_ref clip failed: ${run.stderr}`);
  return { y4m, json };
}

// An I420 frame in the tracker's other layouts (for tests: the colours need
// not be exact, only the same bytes on both sides).
export function i420To(frame, width, height, layout) {
  const y = frame, u = frame.subarray(width * height), v = u.subarray((width / 2) * (height / 2));
  const c = (row, x) => (row >> 1) * (width >> 1) + (x >> 1);
  if (layout === 'yuy2' || layout === 'uyvy') {
    const out = new Uint8Array(width * height * 2);
    for (let row = 0; row < height; ++row)
      for (let x = 0; x < width; x += 2) {
        const o = 2 * (row * width + x);
        const q = layout === 'yuy2'
          ? [y[row * width + x], u[c(row, x)], y[row * width + x + 1], v[c(row, x)]]
          : [u[c(row, x)], y[row * width + x], v[c(row, x)], y[row * width + x + 1]];
        out.set(q, o);
      }
    return out;
  }
  const bpp = layout === 'bgrx' ? 4 : 3;
  const out = new Uint8Array(width * height * bpp);
  for (let row = 0; row < height; ++row)
    for (let x = 0; x < width; ++x) {
      const Y = y[row * width + x], U = u[c(row, x)] - 128, V = v[c(row, x)] - 128;
      const o = bpp * ((height - 1 - row) * width + x);
      const clamp = (t) => Math.max(0, Math.min(255, Math.round(t)));
      out[o] = clamp(Y + 1.772 * U);
      out[o + 1] = clamp(Y - 0.344136 * U - 0.714136 * V);
      out[o + 2] = clamp(Y + 1.402 * V);
      if (bpp === 4) out[o + 3] = 0;
    }
  return out;
}

// The native call that EffectRunner.run(effect) stands for, with dst a copy
// of src and the effect's default parameters.
export function effectCall(effect, src, w, h, f, picture, sprite, sw, sh) {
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

// Which buffer argument of effectCall() holds the output frame.
export function writtenBuffer(effect) {
  return ['FxVideoGray', 'FxVideoRelievo', 'FxVideoEngrave', 'FxVideoAnimate'].includes(effect.export) ? 0 : 1;
}
