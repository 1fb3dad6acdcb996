// The media that read a volume from a byte source, every one asked by the
// mount pipeline for its bid: a new medium is one row here.

#include "dos/dos_host.h"
#include "dos/media/fat_medium.h"
#include "dos/media/iso_medium.h"
#include "dos/media/zip_medium.h"

const dos_medium *const dos_image_media[] = {&fat_medium, &zip_medium, &iso_medium, nullptr};
