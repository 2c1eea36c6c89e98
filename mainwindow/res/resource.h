// Resource identifiers of the library.
#pragma once

#define IDI_GEAR 101
#define IDI_DATABRING 102
#define IDI_PREVIEW 103
#define IDI_DESIGN 104
#define IDI_CLOSE 105
#define IDI_EXPORT 106
#define IDI_TREE 107
