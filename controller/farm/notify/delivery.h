// Sends one digest to one channel through libcurl: HTTP POST for the
// webhook, plain-text and chat kinds, SMTP for e-mail. Every message carries
// the notification's idempotency key (an Idempotency-Key header, the
// webhook document's "idempotency_key", the mail's Message-ID), so that a
// receiver can drop a message sent again after a sender died between
// sending and marking it sent. A webhook with a secret is signed:
// X-Signature-256: sha256=<hex HMAC-SHA256 of the body>.
#pragma once

#include <chrono>
#include <string>

#include "controller/farm/notify/channel.h"
#include "controller/farm/notify/digest.h"

namespace controller::farm {

// Ok when the receiver accepted the message (a 2xx answer, or the SMTP
// server took it); else a failure whose reason never holds the secret.
Status deliverDigest(const Channel& channel, const std::string& secret, const Digest& digest, const std::string& key,
                     std::chrono::milliseconds timeout);

// "sha256=" and the hex HMAC-SHA256 of `body` under `secret`.
std::string signatureOf(const std::string& secret, const std::string& body);

}  // namespace controller::farm
