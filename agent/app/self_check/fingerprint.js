// What a guarded site compares, as this frame or worker sees it. Served by
// the self-check with its page; the page's own script, not ours: it runs as
// any site's would. collectFingerprint() resolves to a plain object.
'use strict';

async function collectFingerprint() {
  const seen = {};
  const dateOptions = Intl.DateTimeFormat().resolvedOptions();
  seen.languages = navigator.languages.join(',');
  seen.language = navigator.language;
  seen.intlLocales = [dateOptions.locale, Intl.NumberFormat().resolvedOptions().locale,
    Intl.Collator().resolvedOptions().locale].join(' ');
  seen.timeZone = dateOptions.timeZone;
  // Minutes east of UTC in January and July (Date's own offset, negated).
  seen.offsets = [-new Date(2026, 0, 15, 12).getTimezoneOffset(), -new Date(2026, 6, 15, 12).getTimezoneOffset()];
  // The offsets Intl's zone gives for the same days, to compare with Date's.
  seen.zoneOffsets = [0, 6].map(month => {
    const day = new Date(Date.UTC(2026, month, 15, 12));
    const parts = new Intl.DateTimeFormat('en-US', {timeZone: dateOptions.timeZone, hourCycle: 'h23',
      year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric'}).formatToParts(day);
    const part = type => Number(parts.find(p => p.type === type).value);
    const local = Date.UTC(part('year'), part('month') - 1, part('day'), part('hour'), part('minute'));
    return Math.round((local - day.getTime()) / 60000);
  });
  seen.userAgent = navigator.userAgent;
  seen.platform = navigator.platform;
  seen.webdriver = navigator.webdriver;
  if (navigator.userAgentData) {
    const data = navigator.userAgentData;
    seen.brands = data.brands.map(b => [b.brand, b.version]);
    seen.mobile = data.mobile;
    seen.uaPlatform = data.platform;
    const high = await data.getHighEntropyValues(['fullVersionList', 'platformVersion', 'architecture', 'bitness']);
    seen.fullVersionList = high.fullVersionList.map(b => [b.brand, b.version]);
    seen.architecture = high.architecture + ' ' + high.bitness;
  }
  const permissions = {};
  for (const name of ['notifications', 'geolocation', 'camera', 'microphone', 'midi', 'clipboard-read']) {
    try {
      permissions[name] = (await navigator.permissions.query({name})).state;
    } catch (e) {
      permissions[name] = 'unknown';
    }
  }
  seen.permissions = permissions;
  if (typeof window === 'undefined') return seen;

  seen.notification = typeof Notification === 'undefined' ? 'none' : Notification.permission;
  seen.window = {outerWidth, outerHeight, innerWidth, innerHeight, screenX, screenY};
  seen.screen = {width: screen.width, height: screen.height, availWidth: screen.availWidth,
    availHeight: screen.availHeight, availLeft: screen.availLeft, availTop: screen.availTop,
    colorDepth: screen.colorDepth, devicePixelRatio};
  seen.mediaQueries = matchMedia(`(device-width: ${screen.width}px) and (device-height: ${screen.height}px)`).matches &&
    matchMedia(`(resolution: ${devicePixelRatio}dppx)`).matches;
  seen.plugins = Array.from(navigator.plugins, p => p.name);
  seen.mimeTypes = Array.from(navigator.mimeTypes, m => m.type);
  try {
    const gl = document.createElement('canvas').getContext('webgl');
    const info = gl && gl.getExtension('WEBGL_debug_renderer_info');
    seen.renderer = info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : 'none';
  } catch (e) {
    seen.renderer = 'none';
  }
  seen.traces = findAutomationTraces();
  return seen;
}

// Marks that automation tools leave in a page: globals of known names,
// native functions whose source is not native code (a patch), as told by a
// fresh frame's own Function.prototype.toString.
function findAutomationTraces() {
  const found = [];
  const known = /^(cdc_|\$cdc_|__webdriver|__driver|__selenium|_selenium|callSelenium|__fxdriver|__playwright|__pw|__puppeteer|puppeteer|domAutomation|_phantom|callPhantom|__nightmare|__lastWatirAlert|_Selenium_IDE|__stealth)/;
  for (const name of Object.getOwnPropertyNames(window).concat(Object.getOwnPropertyNames(document)))
    if (known.test(name)) found.push('global ' + name);
  const fresh = document.createElement('iframe');
  fresh.style.display = 'none';
  document.documentElement.appendChild(fresh);
  const toString = fresh.contentWindow.Function.prototype.toString;
  const natives = [
    [Function.prototype, 'toString'], [Navigator.prototype, 'webdriver', 'get'],
    [Navigator.prototype, 'languages', 'get'], [Navigator.prototype, 'language', 'get'],
    [Navigator.prototype, 'platform', 'get'], [Navigator.prototype, 'userAgent', 'get'],
    [Navigator.prototype, 'plugins', 'get'], [Navigator.prototype, 'mimeTypes', 'get'],
    [Navigator.prototype, 'hardwareConcurrency', 'get'], [Screen.prototype, 'width', 'get'],
    [Screen.prototype, 'height', 'get'], [Screen.prototype, 'availHeight', 'get'],
    [Permissions.prototype, 'query'], [Notification, 'permission', 'get'],
    [Intl.DateTimeFormat.prototype, 'resolvedOptions'], [Date.prototype, 'getTimezoneOffset'],
    [WebGLRenderingContext.prototype, 'getParameter'], [HTMLCanvasElement.prototype, 'toDataURL'],
    [Element.prototype, 'attachShadow'], [Document.prototype, 'querySelector'],
    [EventTarget.prototype, 'addEventListener'], [window, 'postMessage'],
  ];
  if (typeof NavigatorUAData !== 'undefined') natives.push([NavigatorUAData.prototype, 'getHighEntropyValues']);
  for (const [owner, name, accessor] of natives) {
    const descriptor = Object.getOwnPropertyDescriptor(owner, name);
    const value = descriptor && (accessor ? descriptor[accessor] : descriptor.value);
    if (typeof value !== 'function') {
      found.push('missing ' + name);
      continue;
    }
    const source = toString.call(value);
    if (!/\{\s*\[native code\]\s*\}$/.test(source) || Object.prototype.hasOwnProperty.call(value, 'prototype'))
      found.push('patched ' + name);
  }
  for (const name of ['outerWidth', 'outerHeight', 'innerWidth', 'screenX']) {
    const descriptor = Object.getOwnPropertyDescriptor(window, name);
    if (descriptor && descriptor.get && !/\[native code\]/.test(toString.call(descriptor.get)))
      found.push('patched ' + name);
  }
  fresh.remove();
  return found;
}
