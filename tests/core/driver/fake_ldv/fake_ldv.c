/* A scripted driver library for the driver link tests. Its behaviour comes from
 * environment variables read on every call, so one test process can run many cases:
 *   FAKE_LDV_OPEN     0 = ldv_open_overlapped fails
 *   FAKE_LDV_VERSION  "2.0" (default), "fail", or "A.B" for another version
 *   FAKE_LDV_STATUS   "fail" = the status request fails, "short" = 15 bytes
 *   FAKE_LDV_PACKET   "fail" = the packet read fails, "malformed" = a record whose frame
 *                     length claims more than it holds
 *   FAKE_LDV_LATE_MS  a read completes from a thread of the library this long after it
 *                     was asked, unless the handle was closed by then; the thread stays
 *                     in the library's code until then whatever happens
 * The VNI build (FAKE_LDV_VNI) reads FAKE_VNI_OPEN and FAKE_VNI_VERSION instead. */
#include "core/link/ldv_api.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#ifdef FAKE_LDV_VNI
#define ENV_OPEN "FAKE_VNI_OPEN"
#define ENV_VERSION "FAKE_VNI_VERSION"
#else
#define ENV_OPEN "FAKE_LDV_OPEN"
#define ENV_VERSION "FAKE_LDV_VERSION"
#endif

/* Late completions: a close moves the generation on, and a thread whose generation has
 * passed leaves the request alone (the caller may have destroyed it). */
static pthread_mutex_t g_late_lock = PTHREAD_MUTEX_INITIALIZER;
static unsigned g_generation;

static int g_status_calls;
static int g_record_calls;
static unsigned char g_last_record[16];
static unsigned char g_last_command[64];
static uint32_t g_last_command_length;

int fake_ldv_counter(const char* name)
{
    if (strcmp(name, "status") == 0)
        return g_status_calls;
    if (strcmp(name, "record") == 0)
        return g_record_calls;
    if (strcmp(name, "command_length") == 0)
        return (int)g_last_command_length;
    return -1;
}

const unsigned char* fake_ldv_last_record(void)
{
    return g_last_record;
}

static const char* env(const char* name, const char* fallback)
{
    const char* v = getenv(name);
    return v ? v : fallback;
}

LdvHandle ldv_open_overlapped(const char* device_name)
{
    (void)device_name;
    return strcmp(env(ENV_OPEN, "1"), "0") == 0 ? 0 : 42;
}

int32_t ldv_close(LdvHandle handle)
{
    (void)handle;
    pthread_mutex_lock(&g_late_lock);
    ++g_generation;
    pthread_mutex_unlock(&g_late_lock);
    return LDV_OK;
}

#ifndef FAKE_LDV_NO_READ
struct late_read {
    LdvRequest* request;
    void* msg;
    unsigned generation;
    long ms;
};

static void* complete_late(void* arg)
{
    struct late_read* late = (struct late_read*)arg;
    struct timespec pause = {late->ms / 1000, (late->ms % 1000) * 1000000L};
    nanosleep(&pause, NULL);
    static const unsigned char message[] = {0x16, 0x02, 0xAA, 0xBB};
    pthread_mutex_lock(&g_late_lock);
    if (late->generation == g_generation)
        ldv_request_complete_copy(late->request, LDV_OK, late->msg, message, sizeof message);
    pthread_mutex_unlock(&g_late_lock);
    free(late);
    return NULL;
}

int32_t ldv_read_overlapped(LdvHandle handle, void* msg, uint16_t length, LdvRequest* request)
{
    (void)handle;
    (void)length;
    ldv_request_begin(request);
    const long ms = atol(env("FAKE_LDV_LATE_MS", "0"));
    if (ms > 0) {
        struct late_read* late = (struct late_read*)malloc(sizeof *late);
        pthread_t thread;
        pthread_mutex_lock(&g_late_lock);
        late->request = request;
        late->msg = msg;
        late->generation = g_generation;
        late->ms = ms;
        pthread_mutex_unlock(&g_late_lock);
        if (pthread_create(&thread, NULL, complete_late, late) == 0)
            pthread_detach(thread);
        else
            free(late);
    }
    return LDV_NO_MSG_AVAIL; /* nothing arrives, or only late */
}
#endif

int32_t ldv_write_overlapped(LdvHandle handle, const void* msg, uint16_t length, LdvRequest* request)
{
    (void)handle;
    (void)msg;
    (void)length;
    (void)request;
    return LDV_OK;
}

int32_t ldv_io_control(LdvHandle handle, uint32_t code, const void* in, uint32_t in_length, void* out,
                       uint32_t out_length, uint32_t* returned, LdvRequest* request)
{
    (void)handle;
    (void)request;
    *returned = 0;
    unsigned char* o = (unsigned char*)out;
    switch (code) {
    case IOCTL_KUV_GET_VERSION: {
        const char* v = env(ENV_VERSION, "2.0");
        if (strcmp(v, "fail") == 0 || out_length < 4)
            return LDV_DEVICE_ERR;
        o[0] = (unsigned char)atoi(v);
        o[1] = 0;
        o[2] = (unsigned char)atoi(strchr(v, '.') ? strchr(v, '.') + 1 : "0");
        o[3] = 0;
        *returned = 4;
        return LDV_OK;
    }
    case IOCTL_KUV_GET_STATUS: {
        ++g_status_calls;
        const char* s = env("FAKE_LDV_STATUS", "ok");
        if (strcmp(s, "fail") == 0 || out_length < 16)
            return LDV_DEVICE_ERR;
        static const unsigned char status[16] = {1, 0, 0, 0, 0x34, 0x12, 0, 0, 0x10, 0, 0, 0, 0x40, 0x42, 0x0F, 0};
        memcpy(o, status, 16);
        *returned = strcmp(s, "short") == 0 ? 15 : 16;
        return LDV_OK;
    }
    case IOCTL_KUV_READ_PACKET: {
        /* code 0x12, byte 5 = 0xC5, 3 723 456 ms, frame 01 02 03 */
        static const unsigned char record[] = {6, 0xC0, 0xD0, 0x38, 0x00, 0xC5, 0x12, 3, 1, 2, 3};
        const char* p = env("FAKE_LDV_PACKET", "ok");
        if (strcmp(p, "fail") == 0)
            return LDV_DEVICE_ERR;
        if (out_length < sizeof record)
            return LDV_BUFFER_TOO_SMALL;
        memcpy(o, record, sizeof record);
        if (strcmp(p, "malformed") == 0)
            o[7] = 200; /* a frame of 200 bytes in a record of 11 */
        *returned = sizeof record;
        return LDV_OK;
    }
    case IOCTL_KUV_RECORD:
        ++g_record_calls;
        if (in && in_length == 16)
            memcpy(g_last_record, in, 16);
        return LDV_OK;
    case IOCTL_KUV_COMMAND:
        g_last_command_length = in_length;
        if (in && in_length <= sizeof g_last_command)
            memcpy(g_last_command, in, in_length);
        return LDV_OK;
    default: return LDV_NOT_SUPPORTED;
    }
}
