/* Resource ids shared by the resource script and the program; plain defines, as windres reads
   this file too. */
#pragma once

#define QMZ_ICON_ID 1
