// The news cards: the built-in ones, then the site's feed.
import { $, escapeHtml } from './markup.js';
import { openOut, siteAddress } from './bridge.js';
import { portuguese, textOf } from './texts.js';

// The cards shown until the site's own feed arrives.
export const BUILT_IN_NEWS = [
  {
    date: '02/12',
    new: true,
    image: 'assets/news-launcher.webp',
    title: { pt: 'Valdora no PC', en: 'Valdora on PC' },
    text: {
      pt: 'Agora com app para Windows: janela própria, tela cheia com F11, login salvo e atualização automática.',
      en: 'Now with a Windows app: its own window, full screen with F11, saved login and automatic updates.',
    },
  },
  {
    date: '',
    image: 'assets/news-tower.webp',
    title: { pt: 'Ascendra', en: 'Ascendra' },
    text: {
      pt: 'Suba a torre andar por andar, vença os chefes de cada andar e dispute o ranking da semana.',
      en: "Climb the tower floor by floor, beat each floor's bosses and race up the weekly ranking.",
    },
  },
  {
    date: '',
    image: 'assets/news-coliseum.webp',
    title: { pt: 'Os Coliseus', en: 'The Colosseums' },
    text: {
      pt: 'Vença os líderes dos Coliseus pelo continente e conquiste as insígnias.',
      en: 'Beat the Colosseum leaders across the continent and win their badges.',
    },
  },
];

// A picture address placed inside a quoted CSS url(). HTML escaping is undone
// when the attribute is read, so characters that end or bend the CSS string
// (quotes, parentheses, backslash, line breaks) get CSS escapes as well; the
// address the browser loads stays exactly the same.
function cssUrl(address) {
  return String(address).replace(/['"()\\\u0000-\u001f\u007f]/g,
    (c) => '\\' + c.charCodeAt(0).toString(16) + ' ');
}

// A text field of a news item: plain text, or a record of texts by language.
function pick(field) {
  if (field == null) return '';
  if (typeof field !== 'object') return String(field);
  const value = field[portuguese ? 'pt' : 'en'] || field.pt;
  return value == null ? '' : String(value);
}

// A site picture is asked for and decoded as soon as its address is known,
// rather than when the engine first lays out its card; the card's background
// then takes it from the engine's memory cache.
function preload(address) {
  try {
    const picture = new Image();
    picture.src = address;
    picture.decode().catch(() => {});
  } catch (_) {
    // Without it the card loads its picture itself.
  }
}

export function drawNews(list) {
  const items = (Array.isArray(list) ? list : []).slice(0, 3);
  const cards = items.map((raw, i) => {
    const item = raw || {};
    let style = '';
    if (item.image) {
      const image = String(item.image);
      const address = image.startsWith('assets/') ? image : siteAddress(image);
      style = "background-image:url('" + cssUrl(address) + "')";
      if (!image.startsWith('assets/')) preload(address);
    }
    const id = 'nc' + i;
    const title = pick(item.title);
    const body = pick(item.text);
    // A text that exists only in Portuguese, on an English page, is marked as
    // such: a screen reader then reads it with a Portuguese voice.
    const lang = (field) => (!portuguese && field && typeof field === 'object' && !field.en && field.pt ? ' lang="pt-BR"' : '');
    // A card that opens a page holds a link laid over the whole card, named by
    // the title (by the text when there is none) and described by the rest;
    // the title is then not read a second time. A card that opens nothing is
    // no control at all; its title is a heading, which a screen reader's
    // heading key reaches (its reading keys reach no other text here).
    let link = '';
    if (item.url) {
      const described = [item.date && '-w', item.new === true && '-n', title && body && '-x'].filter(Boolean);
      link = '<button class="go" type="button" role="link" aria-labelledby="' + id + (title ? '-t' : '-x') + '"' +
        (described.length ? ' aria-describedby="' + described.map((part) => id + part).join(' ') + '"' : '') +
        '></button>';
    }
    return '<div class="nc" data-i="' + i + '">' +
      '<div class="pic" style="' + escapeHtml(style) + '"></div>' +
      (item.date ? '<span class="when" id="' + id + '-w">' + escapeHtml(item.date) + '</span>' : '') +
      (item.new === true ? '<span class="new"><span aria-hidden="true">' + escapeHtml(textOf('is_new')) + '</span><span class="said" id="' + id + '-n">' +
        escapeHtml(textOf('is_new')) + '</span></span>' : '') +
      '<div class="tx">' + link + '<b id="' + id + '-t"' + lang(item.title) + (link ? ' aria-hidden="true"' : ' role="heading" aria-level="3"') + '>' + escapeHtml(title) +
      '</b><p id="' + id + '-x"' + lang(item.text) + '>' + escapeHtml(body) + '</p></div>' +
      '</div>';
  });
  const box = $('#news');
  box.innerHTML = cards.join('');
  box.querySelectorAll('.nc .go').forEach((link) => {
    const item = items[Number(link.closest('.nc').getAttribute('data-i'))] || {};
    link.addEventListener('click', () => openOut(item.url));
  });
}
