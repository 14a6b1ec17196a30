// Body of an async function run in the page once it has loaded. Answers the
// absolute time of the first contentful paint (epoch ms) and a few facts that
// show the page really loaded. Shared by bare_webview and run.sh.
const pick = (entries) => entries.find((entry) => entry.name === 'first-contentful-paint') || null;
const paint = pick(performance.getEntriesByType('paint')) || await new Promise((resolve) => {
  const timer = setTimeout(() => resolve(null), 10000);
  try {
    new PerformanceObserver((list, observer) => {
      const entry = pick(list.getEntries());
      if (entry) {
        clearTimeout(timer);
        observer.disconnect();
        resolve(entry);
      }
    }).observe({ type: 'paint', buffered: true });
  } catch (_) {
    // No paint timing here: the timer answers null.
  }
});
const images = Array.from(document.images);
const sheetApplied = () => {
  try {
    return document.styleSheets.length > 0 && document.styleSheets[0].cssRules.length > 0;
  } catch (_) {
    return null; // Chromium keeps the rules of a file:// sheet from the page
  }
};
return {
  first_paint: paint ? performance.timeOrigin + paint.startTime : null,
  time_origin: performance.timeOrigin,
  paint_entries: performance.getEntriesByType('paint').map((entry) => [entry.name, entry.startTime]),
  href: location.href,
  language: navigator.language, // English texts wait for the screen script
  ready_state: document.readyState,
  bridge: typeof window.__VALDORA__ === 'object' && window.__VALDORA__ !== null,
  images_loaded: images.filter((image) => image.complete && image.naturalWidth > 0).length,
  images: images.length,
  stylesheet_applied: sheetApplied(),
};
