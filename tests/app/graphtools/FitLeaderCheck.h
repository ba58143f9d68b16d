#pragma once

// Python for a fit box on a graph with a live-scan inset: argv[1] the screenshot, argv[2] JSON with
// the scene rectangles "box", "anchor" and "inset" ([x, y, width, height]). The box must not meet
// the inset, its leader (box centre to anchor centre) must not cross it and must be drawn in ink
// along its length. Leaves `problems` (texts), `px` (the pixels) and `end` (the anchor's centre)
// for checks that follow.
inline constexpr const char *kFitLeaderPython = R"(
import sys, json
from PIL import Image
info = json.loads(sys.argv[2])
px = Image.open(sys.argv[1]).convert('RGB').load()
problems = []
def inside(r, x, y, grow=0): return r[0] - grow <= x <= r[0] + r[2] + grow and r[1] - grow <= y <= r[1] + r[3] + grow
bx, by, bw, bh = info['box']; ix, iy, iw, ih = info['inset']; ax, ay, aw, ah = info['anchor']
if bx < ix + iw and ix < bx + bw and by < iy + ih and iy < by + bh:
    problems.append('the box meets the inset')
start = (bx + bw / 2, by + bh / 2); end = (ax + aw / 2, ay + ah / 2)
ink = seen = 0
for i in range(201):
    x = start[0] + (end[0] - start[0]) * i / 200; y = start[1] + (end[1] - start[1]) * i / 200
    if inside(info['inset'], x, y):
        problems.append('the leader crosses the inset at %.1f,%.1f' % (x, y)); break
    if inside(info['box'], x, y, 2) or inside(info['anchor'], x, y, 2): continue
    seen += 1
    if any(sum(px[int(x) + dx, int(y) + dy]) < 690 for dx in (-1, 0, 1) for dy in (-1, 0, 1)): ink += 1
if seen < 10 or ink < 0.9 * seen: problems.append('leader ink at %d of %d points' % (ink, seen))
)";
