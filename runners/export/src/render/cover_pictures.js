// Runs in the page, after it has loaded and before it is printed or drawn: every raster picture
// that fills its box by cropping (object-fit: cover) is set instead at its whole scaled size,
// placed where the crop would have put it, with its box cutting off the overflow.
//
// The look is the same; the cost is not. Chromium prints a cropped picture as a cut-out of the
// decoded pixels, which it works out again for every page of the PDF: about 120 ms of print
// per 1280x720 photo here, against 2 ms for the whole picture under a clip (whose JPEG data then
// goes into the PDF unchanged).
//
// Every box is measured before any is changed (one layout, not one per picture), and a box is
// given its measured size, so that taking the picture out of the flow moves nothing.
export function uncropCoverPictures() {
  const focus = (v) => {
    const n = parseFloat(v);
    return Number.isFinite(n) ? n / 100 : 0.5;
  };
  const plans = [];
  for (const img of document.querySelectorAll('.image-box > img')) {
    const cs = getComputedStyle(img);
    if (cs.objectFit !== 'cover' || !img.complete || /^data:image\/svg/i.test(img.currentSrc || img.src)) continue;
    const iw = img.naturalWidth;
    const ih = img.naturalHeight;
    const box = img.parentElement;
    const bw = box.clientWidth;
    const bh = box.clientHeight;
    if (!(iw > 0 && ih > 0 && bw > 0 && bh > 0)) continue;
    const scale = Math.max(bw / iw, bh / ih);
    const sw = iw * scale;
    const sh = ih * scale;
    // No crop to undo when the picture has its box's shape.
    if (Math.abs(sw - bw) < 0.5 && Math.abs(sh - bh) < 0.5) continue;
    const [px, py] = cs.objectPosition.split(/\s+/);
    const fx = focus(px);
    const fy = focus(py);
    plans.push({ img, box, bw, bh, sw, sh, left: (bw - sw) * fx, top: (bh - sh) * fy });
  }
  for (const p of plans) {
    p.box.style.width = `${p.bw}px`;
    p.box.style.height = `${p.bh}px`;
    const s = p.img.style;
    s.position = 'absolute';
    s.left = `${p.left}px`;
    s.top = `${p.top}px`;
    s.width = `${p.sw}px`;
    s.height = `${p.sh}px`;
    s.maxWidth = 'none';
    s.maxHeight = 'none';
    s.objectFit = 'fill';
  }
  return plans.length;
}
