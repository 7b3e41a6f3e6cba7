// PNG files for the end-to-end tests and benchmarks: made on the spot and read
// back into pixels, with node:zlib doing the deflating, the inflating and the
// chunks' CRC-32.
//
//   encodePng(width, height, { pixel, rows, level })   an opaque RGB picture (a Buffer)
//     pixel(x, y) answers [r, g, b]; rows(y) may instead give whole filtered
//     rows (a Buffer of 1 + 3 * width bytes each) for speed; level is the
//     deflate level (1 unless given).
//   makeNoisyPng(width, height, { seed, noise })       an RGB picture about as
//     large as its pixels: rows mixing a gradient with pseudo-random noise, so
//     that no two seeds give the same bytes. noise is a bit mask, 0 (a smooth
//     gradient, compresses well) to 255 (pure noise, stored without deflating).
//   readPng(buffer)   8-bit greyscale, grey with alpha, truecolour and
//     truecolour with alpha, not interlaced (what the web view's canvas
//     writes): { width, height, chunks: ['IHDR', 'IDAT', 'IEND'], pixel(x, y)
//     answering [red, green, blue, alpha] }.
import { crc32, deflateSync, inflateSync } from 'node:zlib';

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const CHANNELS = { 0: 1, 2: 3, 4: 2, 6: 4 };

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(data, crc32(head.subarray(4))), 0);
  return Buffer.concat([head, data, crc]);
}

// An 8-bit RGB file of the filtered rows.
function rgbPng(width, height, raw, level) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // truecolour
  return Buffer.concat([
    SIGNATURE,
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

export function encodePng(width, height, { pixel, rows, level = 1 } = {}) {
  const stride = 1 + width * 3;
  const raw = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    if (rows) {
      rows(y).copy(raw, y * stride);
      continue;
    }
    for (let x = 0; x < width; x++) {
      const [r, g, b] = pixel(x, y);
      raw.set([r, g, b], y * stride + 1 + x * 3);
    }
  }
  return rgbPng(width, height, raw, level);
}

export function makeNoisyPng(width, height, { seed = 1, noise = 255 } = {}) {
  const stride = width * 3 + 1;
  const raw = Buffer.alloc(stride * height);
  let state = (seed * 2654435761) >>> 0 || 1;
  const mask = noise >= 255 ? 0xff : noise;
  for (let y = 0; y < height; y++) {
    const row = y * stride;
    const green = Math.floor((y * 255) / height);
    raw[row] = 0;
    for (let x = 0, at = row + 1; x < width; x++, at += 3) {
      // xorshift32
      state ^= state << 13;
      state ^= state >>> 17;
      state ^= state << 5;
      const jitter = mask === 0 ? 0 : state & mask;
      raw[at] = ((x * 255) / width + jitter) & 0xff;
      raw[at + 1] = (green + ((state >>> 8) & mask)) & 0xff;
      raw[at + 2] = (state >>> 16) & mask;
    }
  }
  // Level 1 keeps large files quick to make.
  return rgbPng(width, height, raw, noise >= 255 ? 0 : 1);
}

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

export function readPng(buffer) {
  if (!buffer.subarray(0, 8).equals(SIGNATURE)) throw new Error('not a PNG');
  const chunks = [];
  const data = [];
  let header;
  for (let at = 8; at < buffer.length;) {
    const length = buffer.readUInt32BE(at);
    const type = buffer.toString('latin1', at + 4, at + 8);
    const body = buffer.subarray(at + 8, at + 8 + length);
    chunks.push(type);
    if (type === 'IHDR')
      header = {
        width: body.readUInt32BE(0),
        height: body.readUInt32BE(4),
        depth: body[8],
        colour: body[9],
        interlace: body[12],
      };
    if (type === 'IDAT') data.push(body);
    at += 12 + length;
  }
  const channels = CHANNELS[header.colour];
  if (header.depth !== 8 || !channels || header.interlace !== 0)
    throw new Error(`unsupported PNG kind ${JSON.stringify(header)}`);
  const raw = inflateSync(Buffer.concat(data));
  const stride = header.width * channels;
  const pixels = Buffer.alloc(stride * header.height);
  for (let y = 0; y < header.height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const left = i >= channels ? pixels[y * stride + i - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + i] : 0;
      const upLeft = y > 0 && i >= channels ? pixels[(y - 1) * stride + i - channels] : 0;
      const predicted = [0, left, up, (left + up) >> 1, paeth(left, up, upLeft)][filter];
      pixels[y * stride + i] = (line[i] + predicted) & 0xff;
    }
  }
  return {
    width: header.width,
    height: header.height,
    chunks,
    pixel(x, y) {
      const at = y * stride + x * channels;
      const value = [...pixels.subarray(at, at + channels)];
      if (channels === 1) return [value[0], value[0], value[0], 255];
      if (channels === 2) return [value[0], value[0], value[0], value[1]];
      if (channels === 3) return [...value, 255];
      return value;
    },
  };
}
