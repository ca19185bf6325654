"""The tracker, the zoom state and magnify equal FaceTrackDLL, auto_zoom and
zoom called directly, in all five layouts; threads give one thread's results."""
import ctypes
import threading

import numpy as np
import pytest
from PIL import Image

import camfx
from conftest import TRACK_CODES, track_frame

LAYOUTS = tuple(TRACK_CODES)


class Hit(ctypes.Structure):
    _fields_ = [("cx", ctypes.c_int32), ("cy", ctypes.c_int32), ("size", ctypes.c_int32)]


def reference_faces(ref, frame, w, h, layout):
    hits, count = (Hit * 10)(), ctypes.c_int32(-1)
    copy = ref.buffer(frame)  # held here: the call must not outlive it
    ref.lib.FaceTrackDLL(ctypes.c_void_p(copy.ctypes.data), hits, ctypes.byref(count), w, h,
                         TRACK_CODES[layout])
    return [(hit.cx, hit.cy, hit.size) for hit in hits[:count.value]]


@pytest.fixture(scope="module")
def scenes(photo_luma):
    """Luma images: the photo pasted at two scales into noise, and noise."""
    rng = np.random.default_rng(3)
    images = []
    for (w, h), scale in [((320, 240), 0.35), ((400, 300), 0.5), ((161, 121), 0.2)]:
        canvas = rng.integers(0, 256, (h, w), dtype=np.uint8)
        face = Image.fromarray(photo_luma)
        face = np.asarray(face.resize((int(face.width * scale), int(face.height * scale))))
        fh, fw = min(face.shape[0], h), min(face.shape[1], w)
        y, x = int(rng.integers(0, h - fh + 1)), int(rng.integers(0, w - fw + 1))
        canvas[y:y + fh, x:x + fw] = face[:fh, :fw]
        images.append(canvas)
    images.append(np.random.default_rng(4).integers(0, 256, (96, 128), dtype=np.uint8))
    return images


@pytest.mark.parametrize("layout", LAYOUTS)
def test_detect_equals_the_library(layout, scenes, ref, rng):
    tracker = camfx.Tracker()
    found = 0
    for luma in scenes:
        h, w = luma.shape
        frame = track_frame(rng, layout, luma)
        before = frame.copy()
        size = {"width": w, "height": h} if frame.ndim == 1 else {}
        faces = tracker.detect(frame, layout=layout, **size)
        assert faces == reference_faces(ref, frame, w, h, layout)
        assert all(isinstance(face, camfx.Face) for face in faces)
        np.testing.assert_array_equal(frame, before)
        found += len(faces)
    assert found >= 2, "the pasted photo should be found"


def test_detect_a_flat_i420_frame_as_written(photo_luma):
    h, w = photo_luma.shape
    frame = np.concatenate([photo_luma.ravel(), np.full(w * h // 2, 128, np.uint8)])
    faces = camfx.Tracker().detect(frame, width=w, height=h, layout="i420")
    assert len(faces) == 1
    face = faces[0]
    assert face.box == (face.cx - face.size, face.cy - face.size, face.cx + face.size,
                        face.cy + face.size)
    # The same frame bottom-up in BGR reports the same face with its row
    # counted from the other end.
    bgr = np.repeat(photo_luma[::-1, :, None], 3, axis=2)
    (upside,) = camfx.Tracker().detect(bgr, layout="bgr_bottom_up")
    assert (upside.cx, h - 1 - upside.cy, upside.size) == face


def random_faces(rng, w, h):
    return [(int(rng.integers(-20, w + 20)), int(rng.integers(-20, h + 20)),
             int(rng.integers(0, h // 2))) for _ in range(int(rng.integers(0, 4)))]


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("mode, code", [("nearest", 1), ("centroid", 2)])
def test_zoom_state_follows_faces_as_auto_zoom(layout, mode, code, ref, rng):
    w, h = 160, 120
    zoom = camfx.Zoom(mode=mode)
    zoomed = False
    state = [ctypes.c_int32(w // 2), ctypes.c_int32(h // 2), ctypes.c_int32(w)]
    for step in range(25):
        frame = track_frame(rng, layout, rng.integers(0, 256, (h, w), dtype=np.uint8))
        # A face that stays put, so that the zoom closes in, with others
        # coming and going around it.
        faces = [(50, 40, 6)] + random_faces(rng, w, h) if step % 5 else []
        expected = ref.buffer(frame)
        hits = (Hit * 10)(*[Hit(*face) for face in faces])
        ref.lib.auto_zoom(ctypes.c_void_p(expected.ctypes.data), hits, len(faces), w, h,
                          *[ctypes.byref(v) for v in state], TRACK_CODES[layout], code)
        size = {"width": w, "height": h} if frame.ndim == 1 else {}
        zoom.apply(frame, [camfx.Face(*f) for f in faces], layout=layout, **size)
        assert (zoom.cx, zoom.cy, zoom.width) == tuple(v.value for v in state), step
        np.testing.assert_array_equal(frame.ravel(), expected, err_msg=f"step {step}")
        zoomed = zoomed or zoom.width < w
    assert zoomed


@pytest.mark.parametrize("layout", LAYOUTS)
def test_magnify_equals_zoom(layout, ref, rng):
    for w, h in [(64, 48), (30, 20)]:
        frame = track_frame(rng, layout, rng.integers(0, 256, (h, w), dtype=np.uint8))
        args = {"src_cx": int(rng.integers(-5, w + 5)), "src_cy": int(rng.integers(-5, h + 5)),
                "percent": int(rng.integers(1, 400)), "out_cx": int(rng.integers(0, w)),
                "out_cy": int(rng.integers(0, h))}
        expected = ref.buffer(frame)
        ref.zoom(expected, w, h, args["out_cx"], args["out_cy"], args["src_cx"], args["src_cy"],
                 args["percent"], TRACK_CODES[layout])
        size = {"width": w, "height": h} if frame.ndim == 1 else {}
        camfx.magnify(frame, layout=layout, **args, **size)
        np.testing.assert_array_equal(frame.ravel(), expected, err_msg=str(args))


def test_threads_give_the_results_of_one_thread(scenes, rng):
    """Trackers on several threads (serialised inside the package) and
    stateless effects (running in parallel) give one thread's results."""
    frames = [track_frame(rng, layout, luma) for luma in scenes for layout in ("i420", "yuy2")]
    sizes = [luma.shape for luma in scenes for _ in range(2)]
    layouts = ["i420", "yuy2"] * len(scenes)
    pictures = [np.ascontiguousarray(rng.integers(0, 256, (120, 160, 3), dtype=np.uint8))
                for _ in range(6)]

    def work(index):
        tracker = camfx.Tracker()
        faces = []
        for frame, (h, w), layout in zip(frames, sizes, layouts):
            size = {"width": w, "height": h} if frame.ndim == 1 else {}
            faces.append(tracker.detect(frame, layout=layout, **size))
        picture = pictures[index % len(pictures)]
        out = camfx.effects.gauss(picture)
        out = camfx.effects.mosaic(out, out, layout="rgb24")
        camfx.effects.gray(out, layout="rgb24")
        return faces, out

    alone = [work(i) for i in range(8)]
    results = [None] * 8
    errors = []

    def run(i):
        try:
            for _ in range(3):
                results[i] = work(i)
                assert results[i][0] == alone[i][0]
                np.testing.assert_array_equal(results[i][1], alone[i][1])
        except Exception as error:  # reported in the main thread
            errors.append(error)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not errors, errors
    assert any(alone[0][0]), "some frame should show a face"


def test_closed_tracker_refuses_work(photo_luma):
    with camfx.Tracker() as tracker:
        pass
    with pytest.raises(ValueError, match="closed"):
        tracker.detect(np.zeros((64, 64, 2), np.uint8), layout="yuy2")
