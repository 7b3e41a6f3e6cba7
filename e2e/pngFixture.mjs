// PNG files made on the spot for tests and benchmarks: truecolour (RGB, 8 bits)
// pictures of a chosen size whose rows mix a gradient with pseudo-random
// noise, so that the file is about as large as the pixels and no two seeds
// give the same bytes.
//
//   const png = makeNoisyPng(width, height, { seed, noise });   // a Buffer
//   noise: a bit mask, 0 (a smooth gradient, compresses well) to 255 (pure
//   noise, no compression, stored without deflating); level 1 otherwise keeps large files
//   quick to make.
import { crc32, deflateSync } from 'node:zlib';

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(data, crc32(head.subarray(4))), 0);
  return Buffer.concat([head, data, crc]);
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
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // truecolour
  return Buffer.concat([
    Buffer.from('89504e470d0a1a0a', 'hex'),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: noise >= 255 ? 0 : 1 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}
