importScripts('/fingerprint.js');
collectFingerprint().then(seen => postMessage(seen), () => postMessage(null));
