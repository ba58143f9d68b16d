#!/usr/bin/env python3
"""Writes the binary datasheet fixtures of the datasheet tests and expected.json, the datasheet
element each should load into (or the error code it fails with). Run from anywhere; it writes next
to itself. Numbers: 16.16 fixed point, or single floats for sensor IDs 20000-20999 and 30000-30999."""
import json
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def uses_floats(sensor_id):
    return 20000 <= sensor_id <= 20999 or 30000 <= sensor_id <= 30999


def num(v, floats):
    return struct.pack('<f', v) if floats else struct.pack('<i', round(v * 65536))


def num_value(v, floats):
    if floats:
        return struct.unpack('<f', struct.pack('<f', v))[0]
    return round(v * 65536) / 65536


def text(s):
    return (s if isinstance(s, bytes) else s.encode('utf-8')) + b'\0'


def wtext(s):
    return s.encode('utf-16-le') + b'\0\0'


def version_value(v):
    major = minor = 0
    after = False
    for c in v[:4]:
        if c == '.':
            after = True
        elif c.isdigit():
            if after:
                minor = minor * 10 + int(c)
            else:
                major = major * 10 + int(c)
    return major * 65536 + minor


def rate_text(r):
    return '%ds' % (r & 0x7FFFFFFF) if r & 0x80000000 else '%dHz' % r


CALC_PARAMS = {1: 1, 2: 2, 3: 1, 4: 2, 5: 1, 6: 0, 7: 2, 13: 1, 14: 1, 15: 4}
CALC_NAMES = {1: 'Smooth', 2: 'Rate', 3: 'USoundPos', 4: 'RotaryPos', 5: 'Derivative', 6: 'Absorbance',
              7: 'LinearConv', 13: 'Temperature', 14: 'KQTemperature', 15: 'Period'}
COMBO_NAMES = {8: 'TwoInputCombo', 9: 'TwoInputVector', 10: 'ThreeInputVector'}
DISPLAY = ['None', 'Digits', 'Graph', 'Table', 'Meter']


def measurement(m, floats, old_flags):
    """Bytes of one record and the attributes it should write."""
    t = m['type']
    attrs = {}
    params = []
    inputs = []
    body = b''
    length = m.get('length', 0)
    if t == 0:
        attrs.update(Type='Direct', DataSize='4')
    elif t in (1, 2):
        body = struct.pack('<b', m['size'])
        attrs.update(Type='RawAnalog' if t == 1 else 'RawDigital', DataSize=str(m['size']))
    elif t == 3:
        inputs = [m['input']]
        params = m['params']
        attrs['Type'] = 'FactoryCal'
    elif t == 4:
        inputs = [m['input']]
        params = m['params'][:CALC_PARAMS.get(m['subtype'], 0)]
        body = struct.pack('<b', m['subtype'])
        attrs['Type'] = CALC_NAMES.get(m['subtype'], 'Unknown')
    elif t == 5:
        inputs = [m['input']]
        params = m['params'][:(length - 2) // 4] if length >= 6 else []
    elif t == 6:
        body = text(m['text'])
    elif t == 7:
        inputs = [m['input']]
        params = m['params']
        body = bytes([m['calflags']])
        attrs.update(Type='UserCal', CalFlags=','.join(str((m['calflags'] >> b) & 1) for b in range(4)))
    elif t == 8:
        inputs = m['inputs'][:16]
        params = m['params'] if m['subtype'] == 8 else []
        attrs['Type'] = COMBO_NAMES.get(m['subtype'], 'Unknown')
    data = struct.pack('<H', m['id']) + text(m['name']) + text(m['units']) + bytes([t, length & 0xFF])
    if t in (3, 4, 5, 7):
        data += struct.pack('<H', inputs[0])
    if t == 7:
        data += body
    elif t == 8:
        data += struct.pack('<b', len(m['inputs'])) + b''.join(struct.pack('<H', i) for i in m['inputs'])
        data += struct.pack('<b', m['subtype'])
    elif t != 5:
        data += body
    data += b''.join(num(p, floats) for p in (m.get('stored_params') or params))
    flag = m['flags']
    data += bytes([flag]) + num(m['accuracy'], floats) + bytes([m['precision'], m['display']])
    for key in ('min', 'max', 'tmin', 'tmax'):
        data += num(m[key], floats)

    if params:
        attrs['Params'] = ','.join('%g' % num_value(p, floats) for p in params)
    if inputs:
        attrs['Inputs'] = ','.join(str(i) for i in inputs)
    name = m['name'] if isinstance(m['name'], str) else m['name'].decode('utf-8', 'replace')
    units = m['units'] if isinstance(m['units'], str) else m['units'].decode('utf-8', 'replace')
    if old_flags:
        on = '1' if flag else '0'
        flags = dict(VisibleSds=on, Internal='0', TrekkonDefault=on, TrekkonDisplay='1', ZeroOnRead='0',
                     OffsetZero='0')
    else:
        bit = lambda b: str((flag >> b) & 1)
        flags = dict(VisibleSds=bit(0), Internal=bit(1), TrekkonDefault=bit(2), TrekkonDisplay=bit(3),
                     ZeroOnRead=bit(6), OffsetZero=bit(7))
    attrs.update(ID=str(m['id']), Name=name, Units=units, Precision=str(m['precision']),
                 Display=DISPLAY[m['display']] if m['display'] < 5 else 'Unknown', **flags)
    attrs.update(Accuracy=num_value(m['accuracy'], floats), Minimum=num_value(m['min'], floats),
                 Maximum=num_value(m['max'], floats), TypicalMin=num_value(m['tmin'], floats),
                 TypicalMax=num_value(m['tmax'], floats))
    return data, attrs


def checksum(data):
    return struct.pack('<I', ~sum(data) & 0xFFFFFFFF)


def datasheet(d):
    floats = uses_floats(d['id'])
    v = version_value(d['version'])
    old_flags = 1 <= v <= 0x1FFFF
    records = []
    elements = []
    for m in d['measurements']:
        data, attrs = measurement(m, floats, old_flags)
        records.append(data)
        elements.append(attrs)
    ext = b''
    commands = []
    if 'ext' in d:
        blocks = b''
        for tag, payload in d['ext']:
            blocks += bytes([tag]) + struct.pack('<H', len(payload)) + payload
            if tag == 1:
                most = len(payload) // 18
                for i in range(0, len(payload) - 17, 18):
                    if len(commands) < most:
                        commands.append([payload[i], payload[i + 1]])
        ext = blocks + checksum(blocks)
    ext_size = d.get('ext_size', len(ext))
    model = d['model'].ljust(10, b'\0')
    head = struct.pack('<HH', d['id'], d.get('max_size', 2048))
    rest = struct.pack('<HH', ext_size, d['class']) + d['version'].encode('latin-1') + model
    rest += struct.pack('<H', len(records)) + d['icon'] + text(d['name'])
    rest += struct.pack('<5I', d['min_rate'], d['max_rate'], d['default_rate'], d['latency'], d['warmup'])
    rest += b''.join(records)
    size = len(head) + 2 + len(rest) + 4
    base = head + struct.pack('<H', size) + rest
    base += checksum(base)
    blob = base + ext + d.get('trailing', b'')

    model_text = model.split(b'\0')[0].decode('utf-8', 'replace').strip()
    attributes = {'ID': str(d['id']), 'MaxDatasheet': str(d.get('max_size', 2048)),
                  'FloatParams': '1' if floats else '0', 'Class': str(d['class']),
                  'Version': '%d.%d' % (v >> 16, v & 0xFFFF), 'Model': model_text, 'Name': d['name'],
                  'Latency': str(d['latency']), 'Warmup': str(d['warmup']), 'Icon': d['icon'].hex(),
                  'MinRate': rate_text(d['min_rate']), 'MaxRate': rate_text(d['max_rate']),
                  'DefaultRate': rate_text(d['default_rate'])}
    elements.sort(key=lambda e: int(e['ID']))
    expected = {'error': d.get('error', 0), 'base_size': len(base), 'attributes': attributes,
                'measurements': elements, 'commands': commands}
    return blob, expected


def common(i, **kw):
    m = dict(id=i, name='M%d' % i, units='V', flags=0x0D, accuracy=0.1, precision=3, display=1, min=-10.0,
             max=10.0, tmin=-5.0, tmax=5.0, type=0)
    m.update(kw)
    return m


FIXED = dict(
    id=1234, class_=0, version='2.01', model=b'  PRB-01', icon=bytes(range(32)), name='Test Probe',
    min_rate=0x80000000 | 10, max_rate=1000, default_rate=100, latency=20, warmup=0xFFFFFFFF,
    measurements=[
        common(3, name='Calibrated', type=3, input=1, params=[1.5, -2.25, 0.100006, 1000.0], flags=0x41),
        common(1, name='Raw', type=1, size=2, flags=0x02, display=0),
        common(2, name='Digital', type=2, size=-3, flags=0x80, display=4, units=b'\xb0C'),
        common(0, name='Direct', type=0, flags=0xFF, display=7),
        common(4, name='Smooth', type=4, subtype=1, input=3, params=[5.0]),
        common(5, name='Absorbance', type=4, subtype=6, input=3, params=[]),
        common(6, name='Odd calc', type=4, subtype=9, input=3, params=[]),
        common(7, name='Period', type=4, subtype=15, input=1, params=[0.5, 1.0, -1.0, 2.0]),
        common(8, name='Poly', type=5, length=10, input=1, params=[2.0, -3.5]),
        common(9, name='Short poly', type=5, length=5, input=1, params=[]),
        common(10, name='Labelled', type=6, text='a type-6 text'),
        common(11, name='User cal', type=7, input=3, calflags=0x09, params=[1.0, 0.0, 2.0, 0.25]),
        common(12, name='Combo', type=8, subtype=8, inputs=[3, 4], params=[1.0, 2.0, 3.0, 4.0]),
        common(13, name='Vector', type=8, subtype=10, inputs=[1, 2, 3], params=[]),
        common(14, name='Later type', type=9, units='\u03a9'),
    ],
    ext=[(1, bytes([5, 2]) + bytes(16) + bytes([200, 4]) + bytes(16)),
         (2, struct.pack('<H', 77) + wtext('wide \u0394') + struct.pack('<H', 3) + wtext('a') + wtext('b')
          + wtext('c') + struct.pack('<H', 99) + struct.pack('<H', 1) + wtext('x') + wtext('') + wtext('z')),
         (3, struct.pack('<H', 99) + struct.pack('<H', 4) + text('ext text')),
         (42, b'unknown block, skipped')],
    trailing=b'bytes after the datasheet are ignored')

FLOAT_OLD = dict(
    id=20010, class_=7, version='1.10', model=b'ABCDEFGHIJ', icon=bytes([0xA5] * 32), name='Float Sensor',
    min_rate=1, max_rate=0x80000000 | 3600, default_rate=0x80000000, latency=0, warmup=5, ext_size=100,
    measurements=[
        common(2, name='Visible', flags=0x01, accuracy=0.3, min=-1e6, max=1.5e-7, tmin=3.14159, tmax=-0.0),
        common(1, name='Hidden', flags=0x00, type=3, input=2, params=[1e-5, 123456.789, -7.0, 0.5]),
    ],
    trailing=b'\xff' * 100)

FLOAT_NEW = dict(
    id=30999, class_=2, version='2.00', model=b'M', icon=bytes(32), name='\u00c9tude', min_rate=0,
    max_rate=0, default_rate=0, latency=1, warmup=2, ext_size=4,
    measurements=[common(1, name='Only', type=8, subtype=8, inputs=list(range(1, 17)), params=[0.1, 0.2, 0.3, 0.4],
                         flags=0x0F)])

COUNT32 = dict(
    id=19999, class_=0, version='    ', model=b'', icon=bytes(32), name='Thirty-two', min_rate=1, max_rate=1,
    default_rate=1, latency=0, warmup=0, measurements=[common(i, flags=0x02) for i in range(32)])

# What the raw import normalises: repeated and internal names, unit texts, rounding of fixed point.
IMPORT = dict(
    id=1500, class_=1, version='2.01', model=b'IMP', icon=bytes(32), name='Rotary Motion (%)', min_rate=10,
    max_rate=100, default_rate=50, latency=0, warmup=0,
    measurements=[
        common(1, name='Position', units='Volts', display=1, type=4, subtype=7, input=9, params=[0.1, 2.0],
               accuracy=0.00499),
        common(2, name='Velocity', units='VOLTS', display=0, accuracy=12.5, flags=0x00),
        common(3, name='Position', units='deg', display=1),
        common(4, name='Hidden', units='nm', flags=0x02),
        common(5, name='Relative Humidity (%)', units='S'),
        common(6, name='\u0394 Position', units=b'\xb0C', min=-0.1),
        common(7, name='pH', units='MicroC', max=0.29999),
        common(8, name='pH 2', units='furlongs'),
        common(9, name='\u03b1\u03b8\u03bb\u03c3\u03c9\u03a9 \u00e9_1', units=''),
    ])

TAG1_37 = dict(FIXED, measurements=FIXED['measurements'][:2], ext=[(1, bytes(37))], trailing=b'', error=0x81000003)


def main():
    expected = {}
    for name, d in [('fixed.bin', FIXED), ('float-old.bin', FLOAT_OLD), ('float-new.bin', FLOAT_NEW),
                    ('count32.bin', COUNT32), ('tag1-37.bin', TAG1_37), ('import.bin', IMPORT)]:
        d = dict(d)
        d['class'] = d.pop('class_')
        blob, exp = datasheet(d)
        with open(os.path.join(HERE, name), 'wb') as f:
            f.write(blob)
        expected[name] = exp
    with open(os.path.join(HERE, 'expected.json'), 'w', encoding='utf-8') as f:
        json.dump(expected, f, indent=1, ensure_ascii=False, sort_keys=True)
        f.write('\n')


if __name__ == '__main__':
    main()
