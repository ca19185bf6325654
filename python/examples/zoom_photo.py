import sys
import numpy as np
from PIL import Image
import camfx

rgb = np.asarray(Image.open(sys.argv[1]).convert("RGB"))
frame = np.ascontiguousarray(rgb[::-1, :, ::-1])  # layout bgr_bottom_up: rows bottom-up, B G R
faces = camfx.Tracker().detect(frame, layout="bgr_bottom_up")
zoom = camfx.Zoom(mode="nearest")
for _ in range(20):  # the zoom moves one smoothed step per video frame
    zoomed = frame.copy()
    zoom.apply(zoomed, faces, layout="bgr_bottom_up")
print(faces, zoom)
Image.fromarray(zoomed[::-1, :, ::-1]).save(sys.argv[2])
