// Whether an uploaded picture is a JPEG that decodes whole, not only one whose first bytes look right:
// jpeg-js decodes every scan up to the end-of-image marker, within a size and memory bound, so a cut-off
// upload, a damaged one or anything else dressed up with the JPEG signature is refused.
'use strict';

const jpeg = require('jpeg-js');

// Far above any chat picture (the client sends at most 1366 a side) or exercise photo.
const MAX_MEGAPIXELS = 24;
const MAX_DECODE_MB = 256;

// null for a picture that decodes, else why not (for the refusal and the service's line).
function jpegProblem(data) {
  if (!Buffer.isBuffer(data) || data.length < 4 || data[0] !== 0xff || data[1] !== 0xd8 || data[2] !== 0xff) {
    return 'the image is not a JPEG picture';
  }
  let decoded;
  try {
    decoded = jpeg.decode(data, { tolerantDecoding: false, maxResolutionInMP: MAX_MEGAPIXELS, maxMemoryUsageInMB: MAX_DECODE_MB, formatAsRGBA: false });
  } catch (e) {
    return `the image does not decode as a JPEG picture (${String(e && e.message ? e.message : e).slice(0, 80)})`;
  }
  if (!decoded || !(decoded.width > 0) || !(decoded.height > 0)) return 'the image does not decode as a JPEG picture (no size)';
  return null;
}

module.exports = { jpegProblem, MAX_MEGAPIXELS };
