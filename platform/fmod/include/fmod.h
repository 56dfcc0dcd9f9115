// Stand-in for the FMOD Ex sound system's C-level types and constants: what
// the engine's sound classes pass and read. Values the engine relies on are
// the platform's own.
#pragma once

typedef enum
{
    FMOD_OK = 0,
    FMOD_ERR_CHANNEL_ALLOC,
    FMOD_ERR_FORMAT,
    FMOD_ERR_INITIALIZED,
    FMOD_ERR_INVALID_HANDLE,
    FMOD_ERR_INVALID_PARAM,
    FMOD_ERR_INVALID_POSITION,
    FMOD_ERR_MEMORY,
    FMOD_ERR_OUTPUT_INIT,
    FMOD_ERR_UNINITIALIZED
} FMOD_RESULT;

typedef enum
{
    FMOD_OUTPUTTYPE_AUTODETECT = 0,
    FMOD_OUTPUTTYPE_NOSOUND = 2
} FMOD_OUTPUTTYPE;

typedef enum
{
    FMOD_CHANNEL_FREE = -1
} FMOD_CHANNELINDEX;

typedef unsigned int FMOD_INITFLAGS;
typedef unsigned int FMOD_MODE;
typedef unsigned int FMOD_TIMEUNIT;

#define FMOD_INIT_NORMAL 0x00000000

// Sound creation modes. Only sounds from memory are supported.
#define FMOD_DEFAULT 0x00000000
#define FMOD_OPENMEMORY 0x00000800
#define FMOD_CREATECOMPRESSEDSAMPLE 0x00000200
#define FMOD_ACCURATETIME 0x00004000

#define FMOD_TIMEUNIT_MS 0x00000001
#define FMOD_TIMEUNIT_PCM 0x00000002

// Extended information for createSound: cbsize must be the record's size
// and length the byte count of the memory block. Every other field must be
// zero; none is read.
typedef struct
{
    int cbsize;
    unsigned int length;
    unsigned int fileoffset;
    int numchannels;
    int defaultfrequency;
    int format;
    unsigned int decodebuffersize;
    int initialsubsound;
    int numsubsounds;
    void* userdata;
} FMOD_CREATESOUNDEXINFO;
