// Bone animation libraries and the animation process.
#include "anim.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "hobj.h"
#include "mathlib.h"
#include "mem.h"
#include "misc.h"
#include "os/osfile.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"

namespace
{

// Passed as the source name with each assertion report and memory check made from this code.
constexpr const char *ANIM_SOURCE = "Anim";
constexpr char SAL_SIGNATURE[4] = {'S', 'A', 'L', 0};
// Floats used from each block, indexed like DEFAULTS by block number: four for a rotation
// quaternion, three for scale, three for translation.
constexpr int BLOCK_FLOATS[ANIM_BLOCKS] = {4, 3, 3};
// What a bone takes when a block gives nothing: the identity quaternion with w last, unit scale
// and no movement. Rows are four wide so that reset_pose can copy a whole row into a pose.
constexpr float DEFAULTS[ANIM_BLOCKS][4] = {{0, 0, 0, 1}, {1, 1, 1, 0}, {0, 0, 0, 0}};

// A null lib with a name still set marks a load that was refused or a library since freed; the
// next request for that name loads again into the same entry.
struct cache_entry_t {
    std::string name;
    anim_lib_t *lib;
};
cache_entry_t s_cache[ANIM_CACHE_SIZE];
int s_cache_count;

// Shared by all animation processes, so setting it holds every animated object at once.
int32_t s_pause;

// ---- loading

int32_t get32(const uint8_t *p)
{
    int32_t v;
    // Copied rather than read through a cast pointer because offsets in the image need not be
    // aligned. The bytes are taken in the machine's own order.
    std::memcpy(&v, p, 4);
    return v;
}

float getf(const uint8_t *p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// The image and the records built beside it; every read is checked against the size.
struct reader_t {
    // A borrowed view for the length of one load; it owns neither the name nor the image.
    const char *name;
    const uint8_t *image;
    size_t size;

    bool fits(int64_t offset, int64_t bytes) const
    {
        // Both values are known to be non-negative before the unsigned sum, so the sum cannot
        // wrap. With a size of 100, offset 96 with 4 bytes fits and offset 97 with 4 does not.
        return offset >= 0 && bytes >= 0 && static_cast<uint64_t>(offset) + static_cast<uint64_t>(bytes) <= size;
    }
    // Returns false so that a failed check can report and leave in a single return statement.
    bool refuse(const char *what) const
    {
        misc_error("anim_load_anim_lib(): %s: %s\n", name, what);
        return false;
    }
};

// The count is a signed byte whose sign is dropped here: 0xFC reads as -4 and gives 4 floats per
// set.
int block_count(const uint8_t *block) { return std::abs(static_cast<int8_t>(block[1])); }

// A block's floats must lie inside the image: every frame's for kind 1, one set for kind 2.
bool check_block(const reader_t &r, uint32_t offset, const anim_t &anim, const uint8_t **out)
{
    *out = nullptr;
    // Offset zero means the entry has no such block. That is valid, and the null left in out makes
    // decode_block use the defaults.
    if (offset == 0)
        return true;
    if (!r.fits(offset, SAL_BLOCK_HEAD))
        return r.refuse("channel block past the end");
    const uint8_t *block = r.image + offset;
    // Frames are inclusive at both ends, so 10 to 12 needs 3 sets. An unknown kind, or a last
    // frame before the first, gives no sets to check; decode_block reads no values in either case.
    int64_t sets = block[0] == SAL_KIND_FRAMES    ? static_cast<int64_t>(anim.last_frame) - anim.first_frame + 1
                   : block[0] == SAL_KIND_CONSTANT ? 1
                                                   : 0;
    if (sets > 0 && !r.fits(offset, SAL_BLOCK_HEAD + sets * 4 * block_count(block)))
        return r.refuse("channel values past the end");
    *out = block;
    return true;
}

// Fills one animation from its header and the entries that follow it. lib->num_bones must already
// be set, since it decides which entries are kept. The kept block pointers point into the image,
// so they last only as long as it does.
bool read_anim(const reader_t &r, const anim_lib_t *lib, uint32_t offset, anim_t *anim)
{
    if (!r.fits(offset, SAL_ANIM_BYTES))
        return r.refuse("animation past the end");
    const uint8_t *head = r.image + offset;
    int32_t count = get32(head + 16);
    // The frame range has to be stored before the entries are read, because check_block sizes the
    // per-frame blocks from it.
    anim->first_frame = get32(head + 20);
    anim->last_frame = get32(head + 24);
    if (count < 0)
        return r.refuse("negative bone entry count");
    // Done in 64 bits so that a large count cannot overflow the product before it is compared with
    // the size.
    if (!r.fits(static_cast<int64_t>(offset) + SAL_ANIM_BYTES, static_cast<int64_t>(count) * SAL_ENTRY_BYTES))
        return r.refuse("bone entries past the end");
    for (int32_t e = 0; e < count; e++) {
        const uint8_t *entry = head + SAL_ANIM_BYTES + e * SAL_ENTRY_BYTES;
        // An entry is a bone index followed by one 32-bit block offset per block, at bytes 4, 8
        // and 12.
        anim_bone_entry bone = {get32(entry), {}};
        // Blocks are checked before the bone index is looked at, so a bad block refuses the whole
        // library even when its entry would have been dropped.
        for (int b = 0; b < ANIM_BLOCKS; b++)
            if (!check_block(r, static_cast<uint32_t>(get32(entry + 4 + 4 * b)), *anim, &bone.block[b]))
                return false;
        if (bone.bone >= 0 && bone.bone < lib->num_bones) // an entry for no bone of ours moves nothing
            anim->entries.push_back(bone);
    }
    return true;
}

// Reads the header and both tables into lib, stopping at the first fault. On false the library is
// half filled and fit only for freeing, which load does.
bool resolve(const reader_t &r, anim_lib_t *lib)
{
    lib->num_bones = get32(r.image + 8);
    uint32_t bone_table = static_cast<uint32_t>(get32(r.image + 12));
    lib->num_anims = get32(r.image + 16);
    uint32_t anim_table = static_cast<uint32_t>(get32(r.image + 20));
    if (lib->num_bones < 0 || lib->num_anims < 0)
        return r.refuse("negative count");
    // Must come before the names are stored and any entry is kept: bone indices below num_bones
    // later index pose arrays of MAX_JOINTS rows.
    if (lib->num_bones > MAX_JOINTS) {
        misc_error("ERROR: Number of bones exceeds MAX_JOINTS\n");
        return false;
    }
    if (!r.fits(bone_table, static_cast<int64_t>(lib->num_bones) * SAL_BONE_BYTES))
        return r.refuse("bone table past the end");
    for (int b = 0; b < lib->num_bones; b++) {
        const char *name = reinterpret_cast<const char *>(r.image + bone_table + b * SAL_BONE_BYTES);
        // The terminator has to lie inside the fixed-size record, since later look-ups treat the
        // name as a C string.
        if (!std::memchr(name, 0, SAL_BONE_BYTES))
            return r.refuse("bone name without end");
        // The name is not copied; it points into the image, which the library therefore keeps
        // until it is freed.
        lib->bone_names[b] = name;
    }
    if (!r.fits(anim_table, static_cast<int64_t>(lib->num_anims) * 4))
        return r.refuse("animation table past the end");
    // Sized only after the table is known to fit, so a wild count in a damaged file cannot ask for
    // more animations than the image has offsets for.
    lib->anims.resize(lib->num_anims);
    for (int a = 0; a < lib->num_anims; a++)
        if (!read_anim(r, lib, static_cast<uint32_t>(get32(r.image + anim_table + 4 * a)), &lib->anims[a]))
            return false;
    return true;
}

// Takes the image: it becomes the library's or is freed.
anim_lib_t *load(const char *name, uint8_t *image, size_t size)
{
    // The size test comes first, because the signature and version reads need a full header.
    if (size < SAL_HEADER_BYTES || std::memcmp(image, SAL_SIGNATURE, 4) != 0 || get32(image + 4) != SAL_VERSION) {
        misc_error("Bad SAL signature\n");
        std::free(image);
        return nullptr;
    }
    auto *lib = new anim_lib_t{image, size, 0, 0, {}, {}};
    if (!resolve(reader_t{name, image, size}, lib)) {
        // From here the library owns the image, so this frees both; freeing the image separately
        // would free it twice.
        anim_free_anim_lib(lib);
        return nullptr;
    }
    return lib;
}

// The whole name, or the name with ".sal" after it.
bool cache_match(const std::string &cached, const char *name)
{
    size_t n = std::strlen(name);
    if (strcasecmp(cached.c_str(), name) == 0)
        return true;
    return cached.size() == n + 4 && strncasecmp(cached.c_str(), name, n) == 0 &&
           strcasecmp(cached.c_str() + n, ".sal") == 0;
}

// ---- decoding

void decode_block(const uint8_t *block, int b, int32_t offset_sets, bool in_range, float *out)
{
    int wanted = BLOCK_FLOATS[b];
    if (!block || !in_range || (block[0] != SAL_KIND_FRAMES && block[0] != SAL_KIND_CONSTANT)) {
        std::memcpy(out, DEFAULTS[b], wanted * sizeof(float));
        return;
    }
    int count = block_count(block);
    // A block may hold more or fewer floats than are wanted. Extra ones are skipped by the stride;
    // missing ones leave out as it was, so a scale block of 2 floats sets x and y and keeps the
    // old z.
    int copied = count < wanted ? count : wanted;
    const uint8_t *values = block + SAL_BLOCK_HEAD;
    if (block[0] == SAL_KIND_FRAMES)
        values += static_cast<size_t>(offset_sets) * 4 * count;
    for (int i = 0; i < copied; i++)
        out[i] = getf(values + 4 * i);
}

void anim_decode_bone(const anim_t &anim, const anim_bone_entry &entry, int frame, float *rot, float *scale,
                      float *trans)
{
    // Turns a frame number into a set index: frame 12 of an animation starting at 10 is set 2. The
    // subtraction is done in 64 bits so extreme frame numbers cannot overflow, and the narrowed
    // value is used only when in_range holds.
    int64_t r = static_cast<int64_t>(frame) - anim.first_frame;
    bool in_range = r >= 0 && r <= static_cast<int64_t>(anim.last_frame) - anim.first_frame;
    float *out[ANIM_BLOCKS] = {rot, scale, trans};
    for (int b = 0; b < ANIM_BLOCKS; b++)
        decode_block(entry.block[b], b, static_cast<int32_t>(r), in_range, out[b]);
}

// The checks the sampler shares with anim_get_indexed_bone_frame_values.
bool check_lib_anim(const anim_lib_t *lib, int animnum)
{
    if (!lib) {
        misc_assert_failed("anim_get_indexed_bone_frame_values(): NULL lib", "!lib", ANIM_SOURCE, 251);
        return false;
    }
    if (animnum < 0 || animnum >= lib->num_anims) {
        misc_assert_failed("anim_get_indexed_bone_frame_values(): bad anim index",
                           "(animnum < 0) || (animnum >= lib->num_anims)", ANIM_SOURCE, 257);
        return false;
    }
    return true;
}

// ---- names

const char *after_underscore(const char *name)
{
    // Only the first underscore counts: "man_left_arm" gives "left_arm", and a name without one is
    // returned whole.
    const char *tail = std::strchr(name, '_');
    return tail ? tail + 1 : name;
}

// ---- control record

bool valid_anim(const anim_control_t *control, int index)
{
    return control->lib && index >= 0 && index < control->lib->num_anims;
}

// A bad index or a missing library leaves the channel as it was, so -1 cannot be used to clear it.
// The frame is not touched either, and may lie outside the new animation.
void set_anim(anim_control_t *control, int c, int index)
{
    if (valid_anim(control, index))
        control->chan[c].anim = index;
}

void set_frame(anim_control_t *control, int c, int frame)
{
    int anim = control->chan[c].anim;
    // The limit comes from the channel's current animation, so the animation has to be set before
    // the frame. A frame from 0 up to first_frame - 1 is accepted but decodes to the defaults.
    if (valid_anim(control, anim) && frame >= 0 && frame <= control->lib->anims[anim].last_frame)
        control->chan[c].frame = frame;
}

uint32_t play_bit(int c) { return 1u << c; }
// Loop flags sit four bits above the play flags: channel 2 plays with 0x04 and loops with 0x40.
uint32_t loop_bit(int c) { return 1u << (4 + c); }

// ---- the process

struct pose_t {
    float rot[MAX_JOINTS][4];
    float scale[MAX_JOINTS][4];
    float trans[MAX_JOINTS][4];
};

// Each process keeps its own buffers, so a bone a channel does not move keeps this process's
// last values, never another object's.
struct work_t {
    pose_t chan[ANIM_CHANNELS];
    pose_t result;
};

void reset_pose(pose_t *pose)
{
    for (int b = 0; b < MAX_JOINTS; b++) {
        std::memcpy(pose->rot[b], DEFAULTS[ANIM_BLOCK_ROTATION], sizeof pose->rot[b]);
        std::memcpy(pose->scale[b], DEFAULTS[ANIM_BLOCK_SCALE], sizeof pose->scale[b]);
        std::memcpy(pose->trans[b], DEFAULTS[ANIM_BLOCK_TRANSLATION], sizeof pose->trans[b]);
    }
}

// Leaves lib alone, so a library attached before the process starts is kept, while animations,
// flags and weights set before then are lost.
void reset_control(anim_control_t *control)
{
    control->flags = 0;
    for (auto &chan : control->chan)
        chan = {-1, 0};
    for (float &w : control->weight)
        w = 0.0f;
}

void sample_channel(const anim_control_t *control, int c, pose_t *pose)
{
    if (!check_lib_anim(control->lib, control->chan[c].anim))
        return;
    const anim_t &anim = control->lib->anims[control->chan[c].anim];
    // Only bones with an entry are written; the others keep what the pose already held from
    // earlier ticks or from reset_pose.
    for (const anim_bone_entry &e : anim.entries)
        anim_decode_bone(anim, e, control->chan[c].frame, pose->rot[e.bone], pose->scale[e.bone], pose->trans[e.bone]);
}

// A looping channel wraps to its animation's first frame: frames before it decode to nothing.
void advance(anim_control_t *control)
{
    for (int c = 0; c < ANIM_CHANNELS; c++) {
        auto &chan = control->chan[c];
        if (!(control->flags & play_bit(c)) || !valid_anim(control, chan.anim))
            continue;
        const anim_t &anim = control->lib->anims[chan.anim];
        // The last frame is itself shown. For frames 0 to 9, frame 8 steps to 9 and stays; the
        // next step makes 10, which wraps to 0 when looping, or goes back to 9 and clears the play
        // flag.
        if (++chan.frame <= anim.last_frame)
            continue;
        if (control->flags & loop_bit(c)) {
            chan.frame = anim.first_frame;
        } else {
            chan.frame = anim.last_frame;
            control->flags &= ~play_bit(c);
        }
    }
}

// Brings weights into 0 to 1 before blend uses them. Channel 0 is the base and has no weight, so
// channel c uses weight[c - 1]. A weight given to a channel that still has no animation is put
// back to zero here, so the animation should be set first.
void clamp_weights(anim_control_t *control)
{
    for (int c = 1; c < ANIM_CHANNELS; c++) {
        float &w = control->weight[c - 1];
        if (control->chan[c].anim == -1)
            w = 0.0f;
        else
            w = w < 0.0f ? 0.0f : w > 1.0f ? 1.0f : w;
    }
}

// Waits for channel 0, decodes every channel that has an animation, then advances the frames.
void anim_sample_channels(anim_control_t *control, work_t *work)
{
    if (!control) {
        misc_assert_failed("anim_get_indexed_bone_frame_values(): NULL control", "!control", ANIM_SOURCE, 333);
        // Without a control record there is nothing to sample, and returning would let the caller
        // use the null pointer, so the process sleeps here for good.
        for (;;)
            sleep_me(1);
    }
    while (control->chan[0].anim == -1)
        sleep_me(1);
    for (int c = 0; c < ANIM_CHANNELS; c++)
        if (c == 0 || control->chan[c].anim != -1)
            sample_channel(control, c, &work->chan[c]);
    // Frames move on after decoding, so the pose in work belongs to the frame the channel held
    // when the tick began.
    advance(control);
    clamp_weights(control);
}

void lerp3(float *out, const float *a, const float *b, float t)
{
    // At or beyond either end the input is copied exactly, with no rounding and no overshoot.
    if (t <= 0.0f) {
        std::memcpy(out, a, 3 * sizeof(float));
        return;
    }
    if (t >= 1.0f) {
        std::memcpy(out, b, 3 * sizeof(float));
        return;
    }
    for (int i = 0; i < 3; i++)
        out[i] = a[i] + (b[i] - a[i]) * t;
}

// Builds work->result by folding channels 1 and up onto channel 0 in order, so a later channel
// mixes with the outcome of the earlier ones. With values 0, 10 and 20 and weights 0.5 and 0.5,
// channel 1 gives 5 and channel 2 then gives 12.5.
void blend(const anim_control_t *control, const skeleton_row *skeleton, int num_bones, work_t *work)
{
    pose_t &out = work->result;
    // With no weight in use channel 0 is the answer, and one copy replaces the work per bone.
    if (control->weight[0] == 0.0f && control->weight[1] == 0.0f && control->weight[2] == 0.0f) {
        std::memcpy(&out, &work->chan[0], sizeof out);
        return;
    }
    for (int b = 0; b < num_bones; b++) {
        // An unmapped bone keeps a stale result, which does no harm because write_pose skips it as
        // well.
        if (skeleton->maps.bone_to_joint[b] == -1)
            continue;
        Quaternion q;
        std::memcpy(&q, work->chan[0].rot[b], sizeof q);
        std::memcpy(out.scale[b], work->chan[0].scale[b], sizeof out.scale[b]);
        std::memcpy(out.trans[b], work->chan[0].trans[b], sizeof out.trans[b]);
        for (int c = 1; c < ANIM_CHANNELS; c++) {
            float w = control->weight[c - 1];
            // The running rotation is copied first so that the slerp does not read its start value
            // from the place it writes to.
            Quaternion from = q, to;
            std::memcpy(&to, work->chan[c].rot[b], sizeof to);
            math_quaternion_slerp(&q, &from, &to, w, 1);
            lerp3(out.scale[b], out.scale[b], work->chan[c].scale[b], w);
            lerp3(out.trans[b], out.trans[b], work->chan[c].trans[b], w);
        }
        std::memcpy(out.rot[b], &q, sizeof q);
    }
}

// Follows each bone through bone_to_joint and joint_to_object to the piece of the object it moves.
// A bone whose chain breaks at either step is skipped and its piece keeps its previous transform.
void write_pose(const skeleton_row *skeleton, int num_bones, work_t *work, hobj_t *hobj)
{
    for (int b = 0; b < num_bones; b++) {
        int j = skeleton->maps.bone_to_joint[b];
        if (j < 0 || j >= MAX_JOINTS)
            continue;
        float *t = work->result.trans[b];
        // Adds the joint's offset in the scratch pose itself. It does not build up from tick to
        // tick because blend rewrites the translation of each mapped bone first.
        for (int i = 0; i < 3; i++)
            t[i] += skeleton->joints[j].anim_offset[i];
        int o = skeleton->maps.joint_to_object[j];
        if (o < 0 || o >= MAX_JOINTS)
            continue;
        hobj_subobj &piece = hobj->objects[o];
        std::memcpy(&piece.rotation, work->result.rot[b], sizeof piece.rotation);
        std::memcpy(piece.scale, work->result.scale[b], 3 * sizeof(float));
        std::memcpy(piece.translation, t, 3 * sizeof(float));
    }
}

} // namespace

// ---- library and look-ups

uint8_t *anim_read_file(const char *name, size_t *size)
{
    os_file_info_t info;
    if (!name || !os_find_file(vemko_game_folder(), name, &info) || info.is_folder || info.size > INT32_MAX)
        return nullptr;
    // malloc(0) may return null, which would look like a failed allocation, so an empty file still
    // gets one byte. load then refuses it for being shorter than a header.
    auto *image = static_cast<uint8_t *>(std::malloc(info.size ? info.size : 1));
    if (!image)
        return nullptr;
    void *buffer = image;
    if (dioReadFile(name, &buffer, static_cast<long>(info.size)) != info.size) {
        std::free(image);
        return nullptr;
    }
    *size = static_cast<size_t>(info.size);
    return image;
}

// Returns the cached library when there is one, so callers asking for the same name share one
// pointer. No use count is kept: freeing it ends it for all of them.
anim_lib_t *anim_load_anim_lib(const char *name)
{
    mem_check_paranoia(0, ANIM_SOURCE, 120);
    if (!name)
        return nullptr;
    cache_entry_t *entry = nullptr;
    for (int i = 0; i < s_cache_count && !entry; i++)
        if (cache_match(s_cache[i].name, name))
            entry = &s_cache[i];
    if (entry && entry->lib)
        return entry->lib;
    size_t size = 0;
    uint8_t *image = anim_read_file(name, &size);
    // A file that cannot be read takes no cache entry, unlike one that is read but refused by
    // load.
    if (!image)
        return nullptr;
    anim_lib_t *lib = load(name, image, size);
    if (entry) // a retry after a failure keeps its one entry
        entry->lib = lib;
    else if (s_cache_count < ANIM_CACHE_SIZE)
        s_cache[s_cache_count++] = {name, lib};
    return lib;
}

void anim_free_anim_lib(anim_lib_t *lib)
{
    if (!lib) {
        misc_assert_failed("anim_free_anim_lib() - tried to free NULL\n", "!lib", ANIM_SOURCE, 190);
        return;
    }
    // A cached pointer would outlive it.
    for (int i = 0; i < s_cache_count; i++)
        if (s_cache[i].lib == lib)
            s_cache[i].lib = nullptr;
    // The bone names and block pointers in the library point into this image, so none of them may
    // be used after this.
    std::free(lib->image);
    delete lib;
}

// Forgets names and pointers without freeing the libraries, so pointers held by callers stay
// usable and the next request reads the file again.
void anim_reset_lib_cache()
{
    for (cache_entry_t &e : s_cache)
        e = {};
    s_cache_count = 0;
}

// Returns 1 when the animation has an entry for the bone, even if the frame is out of range and
// the defaults were written. On 0 the three outputs are untouched.
int anim_get_indexed_bone_frame_values(anim_lib_t *lib, int boneindex, int animnum, int frame, float rot[4],
                                       float scale[3], float trans[3])
{
    if (!lib) {
        misc_assert_failed("anim_get_indexed_bone_frame_values(): NULL lib", "!lib", ANIM_SOURCE, 251);
        return 0;
    }
    if (boneindex < 0 || boneindex >= lib->num_bones) {
        misc_assert_failed("anim_get_indexed_bone_frame_values(): bad bone index",
                           "(boneindex < 0) || (boneindex >= lib->num_bones)", ANIM_SOURCE, 254);
        return 0;
    }
    if (!check_lib_anim(lib, animnum))
        return 0;
    const anim_t &anim = lib->anims[animnum];
    for (const anim_bone_entry &e : anim.entries)
        if (e.bone == boneindex) {
            anim_decode_bone(anim, e, frame, rot, scale, trans);
            return 1;
        }
    return 0;
}

int anim_find_bone_index(anim_lib_t *lib, const char *name)
{
    if (!lib || !name)
        return -1;
    for (int b = 0; b < lib->num_bones; b++)
        if (strcasecmp(lib->bone_names[b], name) == 0)
            return b;
    return -1;
}

// Returns the first match regardless of case, or -1. A joint without a name ends the search there,
// so joints after it are not found.
int anim_find_joint_index(skeleton_joint *joints, int num_joints, const char *name)
{
    if (!name) {
        misc_error("ERROR: anim_find_joint_index() - NULL name\n");
        return -1;
    }
    for (int j = 0; j < num_joints && j < MAX_JOINTS; j++) {
        if (!joints[j].name) {
            misc_error("ERROR: anim_find_joint_index() - NULL joints[i].name\n");
            return -1;
        }
        if (strcasecmp(joints[j].name, name) == 0)
            return j;
    }
    return -1;
}

// Compares with the part of the geometry name after its first underscore, so "man_arm" is found as
// "arm". Pieces without geometry are passed over.
int anim_find_obj_index(hobj_t *hobj, const char *name)
{
    if (!name) {
        misc_assert_failed("anim_find_obj_index() - NULL name", "!name", ANIM_SOURCE, 420);
        return -1;
    }
    for (int i = 0; i < hobj->num_objects && i < MAX_JOINTS; i++) {
        const GeolibObject *geometry = hobj->objects[i].object.geometry;
        if (geometry && strcasecmp(after_underscore(geometry->name), name) == 0)
            return i;
    }
    return -1;
}

// Fills only the first num_bones entries, and blend and write_pose read that many from the
// control's library. The map therefore has to be made again when a different library is attached.
void anim_map_bones_to_joints(anim_lib_t *lib, skeleton_row *skeleton)
{
    if (!lib)
        return;
    for (int b = 0; b < lib->num_bones; b++)
        skeleton->maps.bone_to_joint[b] =
            anim_find_joint_index(skeleton->joints, skeleton->num_joints, lib->bone_names[b]);
}

void anim_map_joints_to_objects(hobj_t *hobj, skeleton_row *skeleton)
{
    // All MAX_JOINTS slots are written, with -1 for unused or unnamed joints, so nothing from an
    // earlier mapping remains. Testing the name first keeps unnamed joints from raising the
    // look-up's assertion.
    for (int j = 0; j < MAX_JOINTS; j++)
        skeleton->maps.joint_to_object[j] =
            j < skeleton->num_joints && skeleton->joints[j].name ? anim_find_obj_index(hobj, skeleton->joints[j].name)
                                                                 : -1;
}

void anim_map_objects_to_joints(hobj_t *hobj, skeleton_row *skeleton)
{
    for (int o = 0; o < MAX_JOINTS; o++) {
        const GeolibObject *geometry = o < hobj->num_objects ? hobj->objects[o].object.geometry : nullptr;
        skeleton->maps.object_to_joint[o] =
            geometry ? anim_find_joint_index(skeleton->joints, skeleton->num_joints, after_underscore(geometry->name))
                     : -1;
    }
}

// Places a joint at its parent's position plus its own offset, then does the same for its
// children. From (1, 0, 0) an offset of (0, 2, 0) gives (1, 2, 0), and a child offset of (0, 0, 3)
// gives (1, 2, 3). The children must form a tree, as a loop among them would recurse without end.
void anim_offset_joint(skeleton_joint *joints, int joint, float x, float y, float z)
{
    if (joint < 0 || joint >= MAX_JOINTS)
        return;
    skeleton_joint &j = joints[joint];
    j.absolute[0] = x + j.offset[0];
    j.absolute[1] = y + j.offset[1];
    j.absolute[2] = z + j.offset[2];
    for (int c = 0; c < j.num_children && c < ANIM_MAX_CHILDREN; c++)
        anim_offset_joint(joints, j.children[c], j.absolute[0], j.absolute[1], j.absolute[2]);
}

// ---- control record

void anim_set_chan0_anim(anim_control_t *control, int index) { set_anim(control, 0, index); }
void anim_set_chan1_anim(anim_control_t *control, int index) { set_anim(control, 1, index); }
void anim_set_chan2_anim(anim_control_t *control, int index) { set_anim(control, 2, index); }
void anim_set_chan3_anim(anim_control_t *control, int index) { set_anim(control, 3, index); }
void anim_set_chan0_frame(anim_control_t *control, int frame) { set_frame(control, 0, frame); }
void anim_set_chan1_frame(anim_control_t *control, int frame) { set_frame(control, 1, frame); }
void anim_set_chan2_frame(anim_control_t *control, int frame) { set_frame(control, 2, frame); }
void anim_set_chan3_frame(anim_control_t *control, int frame) { set_frame(control, 3, frame); }
void anim_play_chan0(anim_control_t *control) { control->flags |= play_bit(0); }
void anim_play_chan1(anim_control_t *control) { control->flags |= play_bit(1); }
void anim_play_chan2(anim_control_t *control) { control->flags |= play_bit(2); }
void anim_stop_chan0(anim_control_t *control) { control->flags &= ~play_bit(0); }
void anim_loop_chan0(anim_control_t *control) { control->flags |= loop_bit(0); }
void anim_unloop_chan0(anim_control_t *control) { control->flags &= ~loop_bit(0); }
int anim_chan0_playing(const anim_control_t *control) { return (control->flags & play_bit(0)) ? 1 : 0; }
int anim_chan1_playing(const anim_control_t *control) { return (control->flags & play_bit(1)) ? 1 : 0; }
int anim_chan2_playing(const anim_control_t *control) { return (control->flags & play_bit(2)) ? 1 : 0; }
// Stored as given; clamp_weights limits it on the next tick.
void anim_set_chan1_weight(anim_control_t *control, float weight) { control->weight[0] = weight; }
void anim_set_chan2_weight(anim_control_t *control, float weight) { control->weight[1] = weight; }
void anim_set_chan3_weight(anim_control_t *control, float weight) { control->weight[2] = weight; }

void anim_set_pause(int32_t flag) { s_pause = flag; }

// Runs for the life of the object and does not return. args holds the control record, the object
// and the skeleton in that order, and all three must outlive the process.
void anim_animate_proc(intptr_t *args)
{
    auto *control = reinterpret_cast<anim_control_t *>(args[0]);
    auto *hobj = reinterpret_cast<hobj_t *>(args[1]);
    auto *skeleton = reinterpret_cast<skeleton_row *>(args[2]);
    if (control)
        reset_control(control);
    work_t work;
    // Every channel needs a valid pose from the start, because once any weight is set blend reads
    // all of them, including those that were never sampled.
    for (pose_t &pose : work.chan)
        reset_pose(&pose);
    reset_pose(&work.result);
    for (;;) {
        anim_sample_channels(control, &work);
        // Tested after sampling, so while paused the channels still advance and only the writing
        // to the object stops.
        if (s_pause) {
            sleep_me(1);
            continue;
        }
        // Read again on each tick because the library in the control record may change while the
        // process sleeps.
        int num_bones = control->lib ? control->lib->num_bones : 0;
        blend(control, skeleton, num_bones, &work);
        write_pose(skeleton, num_bones, &work, hobj);
        sleep_me(1);
    }
}
