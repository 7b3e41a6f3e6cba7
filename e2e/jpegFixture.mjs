// JPEG photos made on the spot for tests and benchmarks, by the web view's own
// encoder in the page of a running app (Node has no JPEG encoder): a
// gradient under pseudo-random noise, like a photo's grain, so that the file
// is about as large as a camera's of the same size.
//
//   const jpeg = await makeNoisyJpeg(app, 4000, 3000, { seed, grain, quality });   // a Buffer
//   grain: the noise's amplitude, 0 (a smooth gradient) to 255; quality 0 to 1.
export async function makeNoisyJpeg(app, width, height, { seed = 1, grain = 96, quality = 0.9 } = {}) {
  const base64 = await app.executeAsync(
    `const [width, height, seed, grain, quality, done] = arguments;
     const canvas = document.createElement('canvas');
     canvas.width = width;
     canvas.height = height;
     const context = canvas.getContext('2d');
     const pixels = context.createImageData(width, height);
     const data = pixels.data;
     let state = (seed * 2654435761) >>> 0 || 1;
     for (let y = 0, at = 0; y < height; y++) {
       const green = (y * 255) / height;
       for (let x = 0; x < width; x++, at += 4) {
         state ^= state << 13;
         state ^= state >>> 17;
         state ^= state << 5;
         const noise = ((state >>> 0) % (grain + 1)) - grain / 2;
         data[at] = (x * 255) / width + noise;
         data[at + 1] = green + noise;
         data[at + 2] = 128 + noise;
         data[at + 3] = 255;
       }
     }
     context.putImageData(pixels, 0, 0);
     canvas.toBlob((blob) => {
       const reader = new FileReader();
       reader.onload = () => done(String(reader.result).slice(String(reader.result).indexOf(',') + 1));
       reader.readAsDataURL(blob);
     }, 'image/jpeg', quality);`,
    [width, height, seed, grain, quality],
  );
  const jpeg = Buffer.from(base64, 'base64');
  if (jpeg[0] !== 0xff || jpeg[1] !== 0xd8) throw new Error('the page made no JPEG');
  return jpeg;
}
