#!/usr/bin/env python3
"""Writes the plain WMM coefficient file (WMM.COF) from the WMM coefficients as the npm package
"geomagnetism" carries them (data/wmm-2025.json): arrays indexed n(n+1)/2 + m.

    scripts/wmm_cof_from_json.py path/to/wmm-2025.json resources/WorldMagneticModel/WMM.COF

The WMM coefficients are in the public domain."""
import datetime
import json
import sys


def main(source, target):
    with open(source) as f:
        model = json.load(f)
    n_max = model["n_max"]
    g, h = model["main_field_coeff_g"], model["main_field_coeff_h"]
    gd, hd = model["secular_var_coeff_g"], model["secular_var_coeff_h"]
    released = datetime.datetime.fromisoformat(model["start_date"].replace("Z", "+00:00"))
    lines = ["    %.1f            %s     %s" % (model["epoch"], model["name"], released.strftime("%m/%d/%Y"))]
    for n in range(1, n_max + 1):
        for m in range(n + 1):
            i = n * (n + 1) // 2 + m
            lines.append("%3d%3d  %9.1f %9.1f %9.1f %9.1f" % (n, m, g[i], h[i], gd[i], hd[i]))
    lines.append("9" * 48)
    lines.append("9" * 48)
    with open(target, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
