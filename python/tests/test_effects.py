"""Every effect equals the C library called directly on a copy of the same
bytes, in every layout it handles, on random frames of several sizes
(odd ones as flat arrays), with the output array new, given, or src."""
import ctypes

import numpy as np
import pytest

import camfx
from camfx import effects
from conftest import EFFECT_CODES, effect_frame

ALL = ("rgb24", "i420", "yuy2")
RGB = ("rgb24",)
SIZES = [(64, 48), (42, 26), (17, 9)]


def no_params(rng, w, h):
    return {}


def resize_params(rng, w, h):
    p = int(rng.integers(0, 101))
    return {"percent": p, "left": int(rng.integers(0, w - p * w // 100 + 1)),
            "top": int(rng.integers(0, h - p * h // 100 + 1))}


def zoom_params(rng, w, h):
    # The corner may lie anywhere: the effect moves it into the frame.
    return {"percent": int(rng.integers(50, 101)), "left": int(rng.integers(-w, 2 * w)),
            "top": int(rng.integers(-h, 2 * h))}


def wave_params(rng, w, h):
    reach = min(w, h) - 1
    return {"amplitude": int(rng.integers(-reach, reach + 1)),
            "column_divisor": int(rng.choice([0, 2, 5, 10, -7])),
            "row_divisor": int(rng.choice([2, 3, 8, 12, -4]))}


# name: (layouts, parameters, out may be src, reference call)
OUT_OF_PLACE = {
    "negative": (ALL, no_params, True, lambda r, s, d, w, h, c, k: r.FxVideoNegative(s, d, w, h, c)),
    "pseudo": (RGB, no_params, True, lambda r, s, d, w, h, c, k: r.FxVideoPseudo(s, d, w, h)),
    "wobble": (RGB, no_params, True,
               lambda r, s, d, w, h, c, k: r.FxVideoWobble(s, d, np.zeros(w * h, np.uint8), w, h)),
    "mosaic": (ALL, no_params, True, lambda r, s, d, w, h, c, k: r.FxVideoMosaic(s, d, w, h, c)),
    "diffuse": (ALL, no_params, True, lambda r, s, d, w, h, c, k: r.FxVideoDiffuse(s, d, w, h, c)),
    "gauss": (RGB, no_params, False, lambda r, s, d, w, h, c, k: r.FxVideoGauss(s, d, w, h)),
    "contour": (RGB, no_params, False, lambda r, s, d, w, h, c, k: r.FxVideoContour(s, d, w, h)),
    "edge": (ALL, no_params, False, lambda r, s, d, w, h, c, k: r.FxVideoEdge(s, d, w, h, c)),
    "resize": (ALL, resize_params, False, lambda r, s, d, w, h, c, k: r.FxVideoResize(
        s, d, w, h, k["percent"], k["left"], k["top"], c)),
    "zoom": (ALL, zoom_params, False, lambda r, s, d, w, h, c, k: r.FxVideoZoom(
        s, d, w, h, k["left"], k["top"], k["percent"], c)),
    "wave": (ALL, wave_params, False, lambda r, s, d, w, h, c, k: r.SFWaveWrap(
        s, d, w, h, k["amplitude"], k["column_divisor"], k["row_divisor"], c)),
    "grid": (ALL, no_params, False, lambda r, s, d, w, h, c, k: r.SFGrid(s, d, w, h, c)),
    "blow": (ALL, no_params, False, lambda r, s, d, w, h, c, k: r.SFBlow(s, d, w, h, c)),
}

IN_PLACE = {
    "gray": lambda r, f, w, h, c: r.FxVideoGray(f, w, h, c),
    "relievo": lambda r, f, w, h, c: r.FxVideoRelievo(f, np.zeros(w * h, np.uint8), w, h, c),
    "engrave": lambda r, f, w, h, c: r.FxVideoEngrave(f, np.zeros(w * h, np.uint8), w, h, c),
}


def sizes_for(layouts):
    return [(layout, w, h) for layout in layouts for (w, h) in SIZES]


def size_kwargs(frame, w, h):
    return {"width": w, "height": h} if frame.ndim == 1 else {}


@pytest.mark.parametrize("name", OUT_OF_PLACE)
def test_out_of_place_effect_equals_the_library(name, ref, rng):
    layouts, params, may_be_src, call = OUT_OF_PLACE[name]
    function = getattr(effects, name)
    for layout, w, h in sizes_for(layouts):
        if name == "grid":
            w, h = w * 3, h * 3  # room for a few 40-pixel tiles
        code = EFFECT_CODES[layout]
        src = effect_frame(rng, layout, w, h)
        kwargs = dict(layout=layout, **size_kwargs(src, w, h), **params(rng, w, h))
        before = src.copy()
        preset = effect_frame(rng, layout, w, h)
        outs = [("new", None, src), ("given", preset.copy(), preset)]
        if may_be_src:
            outs.append(("src", "src", src))
        for label, out, ref_start in outs:
            seed = int(rng.integers(0, 2**31))
            camfx.seed(seed)
            ref.seed(seed)
            if label == "src":
                mine = src.copy()
                result = function(mine, mine, **kwargs)
                assert result is mine
                expected = ref.buffer(src)
                call(ref, expected, expected, w, h, code, kwargs)
            else:
                result = function(src, out, **kwargs)
                if out is not None:
                    assert result is out
                ref_src, expected = ref.buffer(src), ref.buffer(ref_start)
                call(ref, ref_src, expected, w, h, code, kwargs)
                np.testing.assert_array_equal(src, before, err_msg=f"{name}: src changed")
            assert result.shape == src.shape
            np.testing.assert_array_equal(result.ravel(), expected,
                                          err_msg=f"{name} {layout} {w}x{h} out={label} {kwargs}")


@pytest.mark.parametrize("name", IN_PLACE)
def test_in_place_effect_changes_the_array_as_the_library(name, ref, rng):
    for layout, w, h in sizes_for(ALL):
        frame = effect_frame(rng, layout, w, h)
        expected = ref.buffer(frame)
        IN_PLACE[name](ref, expected, w, h, EFFECT_CODES[layout])
        view = frame  # the caller's own array, no copy in between
        assert getattr(effects, name)(view, layout=layout, **size_kwargs(frame, w, h)) is None
        np.testing.assert_array_equal(frame.ravel(), expected, err_msg=f"{name} {layout} {w}x{h}")


def test_gray_changes_an_rgb24_image_in_place():
    frame = np.zeros((2, 3, 3), np.uint8)
    frame[0, 0] = (255, 0, 0)  # pure blue in B, G, R order
    frame[1, 2] = (63, 63, 63)
    effects.gray(frame, layout="rgb24")
    assert frame[0, 0].tolist() == [29, 29, 29]
    assert frame[1, 2].tolist() == [62, 62, 62]


def key_picture(rng, layout, w, h):
    """A random picture whose left half is the key colour, magenta."""
    picture = effect_frame(rng, layout, w, h)
    flat = picture.reshape(-1)
    if layout == "rgb24":
        picture.reshape(h, w, 3)[:, : w // 2] = (255, 0, 255)
    elif layout == "yuy2":
        picture.reshape(h, w, 2)[:, : w // 2 // 2 * 2] = np.tile([[105, 212], [105, 235]], (w // 4, 1))
    else:
        n, cw = w * h, w // 2
        flat[:n].reshape(h, w)[:, : w // 2] = 105
        for plane in (n, (5 * n) // 4):
            flat[plane:plane + cw * (h // 2)].reshape(h // 2, cw)[:, : cw // 2] = (212 if plane == n
                                                                                  else 235)
    return picture


@pytest.mark.parametrize("layout", ALL)
def test_frame_and_animate_equal_the_library(layout, ref, rng):
    code = EFFECT_CODES[layout]
    for w, h in [(64, 48), (40, 30)]:
        live, picture = effect_frame(rng, layout, w, h), key_picture(rng, layout, w, h)
        out = effects.frame(live, picture, layout=layout)
        expected = ref.buffer(live)
        ref.FxVideoFrame(ref.buffer(live), expected, ref.buffer(picture), w, h, code)
        np.testing.assert_array_equal(out.ravel(), expected)
        assert 0 < np.count_nonzero(out.ravel() == live.ravel()) < out.size

        for sw, sh in [(w // 2, h // 3 * 2), (w, h), (1, 2)]:
            sprite = key_picture(rng, layout, sw, sh).reshape(-1)
            target = effect_frame(rng, layout, w, h)
            expected = ref.buffer(target)
            ref.FxVideoAnimate(expected, ref.buffer(sprite), w, h, sw, sh, code)
            size = {} if target.ndim > 1 else {"width": w, "height": h}
            effects.animate(target, sprite, layout=layout, sprite_width=sw, sprite_height=sh, **size)
            np.testing.assert_array_equal(target.ravel(), expected, err_msg=f"animate {sw}x{sh}")


def test_auto_animation_equals_the_library(tmp_path):
    # The animation lives in library globals, so the comparison runs in a
    # process of its own where neither side has been called yet.
    import subprocess
    import sys
    script = tmp_path / "auto.py"
    script.write_text(
        "import sys, numpy as np, camfx\n"
        "sys.path.insert(0, sys.argv[1])\n"
        "from conftest import Reference, effect_frame\n"
        "import camfx._lib, shutil\n"
        "shutil.copyfile(camfx._lib.library_path(), sys.argv[2])\n"
        "ref = Reference(sys.argv[2])\n"
        "rng = np.random.default_rng(7)\n"
        "for layout, code in (('i420', 1), ('rgb24', 0), ('yuy2', 2)):\n"
        "    for call in range(60):\n"
        "        src = effect_frame(rng, layout, 48, 32)\n"
        "        out = effect_frame(rng, layout, 48, 32)\n"
        "        expected = ref.buffer(out)\n"
        "        ref.FxVideoAuto(ref.buffer(src), expected, 48, 32, code)\n"
        "        camfx.effects.auto(src, out, layout=layout)\n"
        "        assert (out.ravel() == expected).all(), (layout, call)\n"
        "print('ok')\n")
    here = str(__import__("pathlib").Path(__file__).parent)
    run = subprocess.run([sys.executable, str(script), here, str(tmp_path / "lib.so")],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0 and run.stdout.strip() == "ok", run.stdout + run.stderr


def packed_cframe(buffer, code, w, h):
    # camfx_frame of a packed effect buffer (BGR 9, I420 2, YUY2 3).
    frame = camfx._lib.Frame(width=w, height=h, layout={0: 9, 1: 2, 2: 3}[code])
    base = buffer.ctypes.data
    if code == 1:
        frame.plane[0], frame.stride[0] = base, w
        frame.plane[1], frame.stride[1] = base + w * h, w // 2
        frame.plane[2], frame.stride[2] = base + (5 * w * h) // 4, w // 2
    else:
        frame.plane[0], frame.stride[0] = base, (3 if code == 0 else 2) * w
    return frame


def test_animations_are_streams_of_their_own(ref):
    # Two animations stepped in turn each give what one animation of the
    # library, called directly, gives alone.
    ref.lib.camfx_animation_create.restype = ctypes.c_void_p
    ref.lib.camfx_animation_run.argtypes = [ctypes.c_void_p] * 3
    ref.lib.camfx_animation_destroy.argtypes = [ctypes.c_void_p]
    rng = np.random.default_rng(11)
    streams = [("i420", 1, 48, 32), ("rgb24", 0, 40, 30)]
    ours = [effects.Animation() for _ in streams]
    theirs = [ref.lib.camfx_animation_create() for _ in streams]
    for call in range(140):
        for (layout, code, w, h), mine, reference in zip(streams, ours, theirs):
            src, out = effect_frame(rng, layout, w, h), effect_frame(rng, layout, w, h)
            expected = ref.buffer(out)
            source = ref.buffer(src)
            frames = [packed_cframe(buffer, code, w, h) for buffer in (source, expected)]
            assert ref.lib.camfx_animation_run(reference, ctypes.byref(frames[0]), ctypes.byref(frames[1])) == 0
            mine.step(src, out, layout=layout)
            np.testing.assert_array_equal(out.ravel(), expected, err_msg=f"{layout} call {call}")
    for mine, reference in zip(ours, theirs):
        mine.close()
        ref.lib.camfx_animation_destroy(reference)
    with pytest.raises(ValueError, match="closed"):
        ours[0].step(effect_frame(rng, "i420", 48, 32), layout="i420")


def test_random_effects_follow_the_seed():
    frame = effect_frame(np.random.default_rng(1), "i420", 64, 48)
    camfx.seed(5)
    first = effects.diffuse(frame, layout="i420")
    second = effects.diffuse(frame, layout="i420")
    camfx.seed(5)
    again = effects.diffuse(frame, layout="i420")
    np.testing.assert_array_equal(first, again)
    assert not np.array_equal(first, second)


def test_every_parameter_is_documented():
    import inspect
    for name in effects.__all__:
        function = getattr(effects, name)
        doc = inspect.getdoc(function)
        for parameter in inspect.signature(function).parameters:
            if parameter not in ("src", "frame", "layout", "width", "height"):
                assert f"``{parameter}``" in doc, f"{name}: {parameter} is not documented"
