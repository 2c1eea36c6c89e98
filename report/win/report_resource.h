// Resource identifiers of the report's embedded data.
#pragma once

#define IDR_DEFAULT_TEMPLATE 201
