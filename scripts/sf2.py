"""Minimal SoundFont 2 reader: enough to pull the one-shot drum samples of a
percussion bank out of a .sf2 file as float arrays.

Only the parts that drum kits use are interpreted: preset and instrument zones
with key and velocity ranges, the sample link (to keep one side of stereo
pairs) and the pitch generators. Modulators, envelopes and filters are
ignored: we want the recorded sound, not a synthesiser rendering of it.
"""
import struct
from dataclasses import dataclass

import numpy as np

GEN_KEY_RANGE = 43
GEN_VEL_RANGE = 44
GEN_INSTRUMENT = 41
GEN_SAMPLE_ID = 53
GEN_COARSE_TUNE = 51
GEN_FINE_TUNE = 52
GEN_SCALE_TUNING = 56
GEN_ROOT_KEY = 58
GEN_START_OFFSET = 0
GEN_END_OFFSET = 1
GEN_START_COARSE = 4
GEN_END_COARSE = 12
GEN_ATTENUATION = 48

SAMPLE_RIGHT = 2


@dataclass
class SampleHeader:
    name: str
    start: int
    end: int
    sample_rate: int
    original_pitch: int
    pitch_correction: int
    link: int
    type: int


@dataclass
class DrumZone:
    """One sample that a key of a percussion preset plays."""
    preset: str
    bank: int
    program: int
    key: int
    vel_lo: int
    vel_hi: int
    sample_index: int
    sample_name: str
    pitch_ratio: float      # playback speed relative to the stored sample
    attenuation_db: float


def _chunks(data, offset, end):
    while offset + 8 <= end:
        cid = data[offset:offset + 4].decode("latin-1")
        size = struct.unpack_from("<I", data, offset + 4)[0]
        yield cid, offset + 8, size
        offset += 8 + size + (size & 1)


class SoundFont:
    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            data = f.read()
        if data[:4] != b"RIFF" or data[8:12] != b"sfbk":
            raise ValueError(f"{path}: not a SoundFont 2 file")
        self.sample_data = None
        pdta = {}
        for cid, off, size in _chunks(data, 12, len(data)):
            if cid != "LIST":
                continue
            kind = data[off:off + 4]
            for sub, soff, ssize in _chunks(data, off + 4, off + size):
                if kind == b"sdta" and sub == "smpl":
                    self.sample_data = np.frombuffer(data, dtype="<i2", count=ssize // 2, offset=soff)
                elif kind == b"pdta":
                    pdta[sub] = data[soff:soff + ssize]
        if self.sample_data is None:
            raise ValueError(f"{path}: no sample data")
        self._parse_pdta(pdta)

    @staticmethod
    def _name(raw):
        return raw.split(b"\0", 1)[0].decode("latin-1").strip()

    def _parse_pdta(self, p):
        self.presets = [(self._name(p["phdr"][i:i + 20]),) + struct.unpack_from("<HHH", p["phdr"], i + 20)
                        for i in range(0, len(p["phdr"]), 38)]          # name, program, bank, bag index
        self.pbag = [struct.unpack_from("<HH", p["pbag"], i)[0] for i in range(0, len(p["pbag"]), 4)]
        self.pgen = [struct.unpack_from("<Hh", p["pgen"], i) for i in range(0, len(p["pgen"]), 4)]
        self.insts = [(self._name(p["inst"][i:i + 20]), struct.unpack_from("<H", p["inst"], i + 20)[0])
                      for i in range(0, len(p["inst"]), 22)]
        self.ibag = [struct.unpack_from("<HH", p["ibag"], i)[0] for i in range(0, len(p["ibag"]), 4)]
        self.igen = [struct.unpack_from("<Hh", p["igen"], i) for i in range(0, len(p["igen"]), 4)]
        self.samples = []
        for i in range(0, len(p["shdr"]), 46):
            start, end, _, _, rate, pitch, corr, link, typ = struct.unpack_from("<IIIIIBbHH", p["shdr"], i + 20)
            self.samples.append(SampleHeader(self._name(p["shdr"][i:i + 20]), start, end, rate, pitch, corr, link, typ))

    @staticmethod
    def _zone_gens(bags, gens, first_bag, last_bag):
        """Generator dicts of the zones between two bag indices; the first zone
        is global when it lacks the terminal generator."""
        zones = []
        for b in range(first_bag, last_bag):
            g = {}
            for gi in range(bags[b], bags[b + 1]):
                op, amount = gens[gi]
                g[op] = amount
            zones.append(g)
        return zones

    @staticmethod
    def _range(amount):
        v = amount & 0xFFFF
        return v & 0xFF, v >> 8

    def _split_global(self, zones, terminal):
        if zones and terminal not in zones[0]:
            return zones[0], zones[1:]
        return {}, zones

    def drum_zones(self, bank=128, programs=None):
        """Every (key, velocity layer) sample of the percussion presets."""
        out = []
        for pi in range(len(self.presets) - 1):           # the last header is the terminal record
            name, program, pbank, bag = self.presets[pi]
            if pbank != bank or (programs is not None and program not in programs):
                continue
            pzones = self._zone_gens(self.pbag, self.pgen, bag, self.presets[pi + 1][3])
            pglobal, pzones = self._split_global(pzones, GEN_INSTRUMENT)
            for pz in pzones:
                pz = {**pglobal, **pz}
                inst = pz[GEN_INSTRUMENT]
                pk = self._range(pz.get(GEN_KEY_RANGE, 0x7F00))
                pv = self._range(pz.get(GEN_VEL_RANGE, 0x7F00))
                izones = self._zone_gens(self.ibag, self.igen, self.insts[inst][1], self.insts[inst + 1][1])
                iglobal, izones = self._split_global(izones, GEN_SAMPLE_ID)
                for iz in izones:
                    iz = {**iglobal, **iz}
                    sid = iz[GEN_SAMPLE_ID]
                    sh = self.samples[sid]
                    if sh.type & SAMPLE_RIGHT and not sh.type & 1:
                        continue                          # keep the left (or mono) side only
                    ik = self._range(iz.get(GEN_KEY_RANGE, 0x7F00))
                    iv = self._range(iz.get(GEN_VEL_RANGE, 0x7F00))
                    klo, khi = max(pk[0], ik[0]), min(pk[1], ik[1])
                    vlo, vhi = max(pv[0], iv[0]), min(pv[1], iv[1])
                    if klo > khi or vlo > vhi:
                        continue
                    root = iz.get(GEN_ROOT_KEY, -1)
                    root = sh.original_pitch if root < 0 or root > 127 else root
                    scale = iz.get(GEN_SCALE_TUNING, 100) + pz.get(GEN_SCALE_TUNING, 0)
                    tune = (iz.get(GEN_COARSE_TUNE, 0) + pz.get(GEN_COARSE_TUNE, 0)) * 100 \
                        + iz.get(GEN_FINE_TUNE, 0) + pz.get(GEN_FINE_TUNE, 0) + sh.pitch_correction
                    att = (iz.get(GEN_ATTENUATION, 0) + pz.get(GEN_ATTENUATION, 0)) / 10.0
                    for key in range(klo, khi + 1):
                        cents = (key - root) * scale + tune
                        out.append(DrumZone(name, pbank, program, key, vlo, vhi, sid, sh.name,
                                            2.0 ** (cents / 1200.0), att))
        return out

    def sample(self, index, start_offset=0):
        """The stored sample as float32 in [-1, 1), loops ignored."""
        sh = self.samples[index]
        return self.sample_data[sh.start + start_offset:sh.end].astype(np.float32) / 32768.0
