// Body of an async function run in the launcher's page as early as the
// benchmark reaches it. Watches for the complete first view: the status line
// filled from the site, three news cards from the site's feed with their
// pictures loaded, and the background art loaded; then waits for the frame
// that draws them. Leaves a promise in window.__valdoraCompleteView that
// answers the absolute time (epoch ms) of that frame.
const picture = (element) => {
  const found = element && /url\("?([^")]+)"?\)/.exec(getComputedStyle(element).backgroundImage);
  return found ? found[1] : null;
};
// Resource timing leaves the page's own scheme out: a picture counts as loaded
// when a copy of it (served from the same memory cache) has decoded.
const pictures = new Map();
const loaded = (address) => {
  if (!pictures.has(address)) {
    const image = new Image();
    image.src = address;
    pictures.set(address, false);
    image.decode().then(() => pictures.set(address, true), () => {});
  }
  return pictures.get(address);
};
const parts = () => {
  const status = document.querySelector('#status');
  const cards = Array.from(document.querySelectorAll('#news .pic')).map(picture);
  const hero = picture(document.querySelector('.bg'));
  return {
    status: !!status && status.classList.contains('on'),
    news: cards.length === 3 && cards.every((address) => address && !address.includes('/assets/') && loaded(address)),
    hero: !!hero && loaded(hero),
  };
};
const installed = performance.now();
const first = parts();
window.__valdoraCompleteView = new Promise((resolve) => {
  const seen = {};
  const look = () => {
    const now = parts();
    for (const key of Object.keys(now)) {
      if (now[key] && seen[key] === undefined) seen[key] = performance.now();
    }
    if (!now.status || !now.news || !now.hero) {
      setTimeout(look, 10);
      return;
    }
    requestAnimationFrame(() => requestAnimationFrame(() => resolve({
      complete_view: performance.timeOrigin + performance.now(),
      parts_ms: seen,
      installed_ms: installed,
      already_done_at_install: first,
    })));
  };
  look();
});
return true;
