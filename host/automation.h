// Everything of the late-bound automation layer: ObjectHolder, Variant,
// AutomationObject.
#pragma once

#include "host/automation_error.h"
#include "host/object_holder.h"
#include "host/variant.h"
#include "host/automation_object.h"
