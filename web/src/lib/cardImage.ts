// The version of the card images' form: the native store client stamps each card image it reads with it, and
// the card-image cache drops an entry of any other version.
export const THUMBNAIL_VERSION = 3;
