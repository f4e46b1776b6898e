/*
 * ldv_api.h - what a LonWorks driver library offers on this platform.
 *
 * A driver library (libldv.so, libldv_vni.so) is a shared object that exports the five
 * entry points below with C linkage. The analyzer loads it with dlopen at run time.
 *
 * Reads and writes of network messages are asynchronous. The caller owns an LdvRequest
 * for each direction and passes it with every read or write. When a call returns one of
 * the "wait" statuses, the library completes the request later, from any thread, with
 * ldv_request_complete(); the caller waits on it with a time-out, may cancel it, and
 * asks for its result. The request's event is manual-reset: it stays signalled until the
 * caller resets it.
 *
 * See docs/driver-api.md for the full contract.
 */
#ifndef QUINTAR_LDV_API_H
#define QUINTAR_LDV_API_H

#include <errno.h>
#include <pthread.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Driver handle: 0 means "no interface". */
typedef int32_t LdvHandle;

/* Status values returned by the entry points. */
enum {
    LDV_OK = 0,        /* done; a read may already have placed its message */
    LDV_NOT_FOUND = 1, /* no such device */
    LDV_ALREADY_OPEN = 2,
    LDV_NOT_OPEN = 3,
    LDV_QUEUED = 4, /* accepted; completes later on the request */
    LDV_DEVICE_ERR = 5,
    LDV_NO_MSG_AVAIL = 6, /* no message yet; the request completes when one arrives */
    LDV_INVALID_HANDLE = 7,
    LDV_PENDING = 8,   /* I/O in progress; completes later on the request */
    LDV_CANCELLED = 9, /* the request was cancelled by its owner */
    LDV_BUFFER_TOO_SMALL = 10,
    LDV_NOT_SUPPORTED = 11
};

/* Device control codes of the analyzer functions. */
#define IOCTL_KUV_GET_VERSION 0x83006440u /* out: 4 bytes, two 16-bit LE words (2, 0) */
#define IOCTL_KUV_GET_STATUS 0x8300644Cu  /* out: 16-byte status, little-endian */
#define IOCTL_KUV_READ_PACKET 0x83006450u /* out: one driver packet record */
#define IOCTL_KUV_RECORD 0x8300A444u      /* in: 16-byte start block, or 16 zero bytes to stop */
#define IOCTL_KUV_COMMAND 0x8300A448u     /* in: raw analyzer command bytes (filter commands) */

/* The request object that a read or write completes on. */
typedef struct LdvRequest {
    pthread_mutex_t lock;
    pthread_cond_t cond;
    int signalled;        /* the event: set on completion, cleared by ldv_request_reset */
    int pending;          /* the library holds the request and will complete it */
    int32_t status;       /* result status once completed (LDV_OK on success) */
    uint32_t transferred; /* bytes transferred by the completed request */
} LdvRequest;

/* Entry points (the names are looked up with dlsym). */
typedef LdvHandle (*ldv_open_overlapped_fn)(const char* device_name);
typedef int32_t (*ldv_close_fn)(LdvHandle handle);
typedef int32_t (*ldv_read_overlapped_fn)(LdvHandle handle, void* msg, uint16_t length, LdvRequest* request);
typedef int32_t (*ldv_write_overlapped_fn)(LdvHandle handle, const void* msg, uint16_t length, LdvRequest* request);
typedef int32_t (*ldv_io_control_fn)(LdvHandle handle, uint32_t code, const void* in, uint32_t in_length, void* out,
                                     uint32_t out_length, uint32_t* returned, LdvRequest* request);

LdvHandle ldv_open_overlapped(const char* device_name);
int32_t ldv_close(LdvHandle handle);
int32_t ldv_read_overlapped(LdvHandle handle, void* msg, uint16_t length, LdvRequest* request);
int32_t ldv_write_overlapped(LdvHandle handle, const void* msg, uint16_t length, LdvRequest* request);
int32_t ldv_io_control(LdvHandle handle, uint32_t code, const void* in, uint32_t in_length, void* out,
                       uint32_t out_length, uint32_t* returned, LdvRequest* request);

/* ---- The request object: shared helpers for the caller and the library ---- */

static inline void ldv_request_init(LdvRequest* r)
{
    pthread_mutex_init(&r->lock, NULL);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&r->cond, &attr);
    pthread_condattr_destroy(&attr);
    r->signalled = 0;
    r->pending = 0;
    r->status = LDV_OK;
    r->transferred = 0;
}

static inline void ldv_request_destroy(LdvRequest* r)
{
    pthread_cond_destroy(&r->cond);
    pthread_mutex_destroy(&r->lock);
}

/* Library side: the request is now held (called before returning a wait status). */
static inline void ldv_request_begin(LdvRequest* r)
{
    pthread_mutex_lock(&r->lock);
    r->pending = 1;
    r->signalled = 0;
    pthread_mutex_unlock(&r->lock);
}

/* Library side: completes a held request and signals its event. Returns 0 when the
 * request was no longer pending (cancelled): the library must then drop the result. */
static inline int ldv_request_complete(LdvRequest* r, int32_t status, uint32_t transferred)
{
    int taken = 0;
    pthread_mutex_lock(&r->lock);
    if (r->pending) {
        r->pending = 0;
        r->status = status;
        r->transferred = transferred;
        r->signalled = 1;
        taken = 1;
        pthread_cond_broadcast(&r->cond);
    }
    pthread_mutex_unlock(&r->lock);
    return taken;
}

/* Library side: as ldv_request_complete, but first copies count bytes from src to dst
 * (the caller's buffer) under the request's lock, so that a request the caller has
 * cancelled never has its buffer written. Returns 0 when nothing was copied. */
static inline int ldv_request_complete_copy(LdvRequest* r, int32_t status, void* dst, const void* src, uint32_t count)
{
    int taken = 0;
    pthread_mutex_lock(&r->lock);
    if (r->pending) {
        const unsigned char* s = (const unsigned char*)src;
        unsigned char* d = (unsigned char*)dst;
        for (uint32_t i = 0; i < count; ++i)
            d[i] = s[i];
        r->pending = 0;
        r->status = status;
        r->transferred = count;
        r->signalled = 1;
        taken = 1;
        pthread_cond_broadcast(&r->cond);
    }
    pthread_mutex_unlock(&r->lock);
    return taken;
}

/* Caller side: waits for the event for at most timeout_ms. Returns 1 when signalled. */
static inline int ldv_request_wait(LdvRequest* r, uint32_t timeout_ms)
{
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeout_ms / 1000u;
    deadline.tv_nsec += (long)(timeout_ms % 1000u) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&r->lock);
    int rc = 0;
    while (!r->signalled && rc != ETIMEDOUT)
        rc = pthread_cond_timedwait(&r->cond, &r->lock, &deadline);
    int signalled = r->signalled;
    pthread_mutex_unlock(&r->lock);
    return signalled;
}

/* Caller side: cancels a pending request; it completes with LDV_CANCELLED. */
static inline void ldv_request_cancel(LdvRequest* r)
{
    pthread_mutex_lock(&r->lock);
    if (r->pending) {
        r->pending = 0;
        r->status = LDV_CANCELLED;
        r->transferred = 0;
        r->signalled = 1;
        pthread_cond_broadcast(&r->cond);
    }
    pthread_mutex_unlock(&r->lock);
}

/* Caller side: the result without waiting. Returns 1 when the request completed with
 * LDV_OK; otherwise 0 with *status set (LDV_PENDING while still in progress). */
static inline int ldv_request_result(LdvRequest* r, int32_t* status, uint32_t* transferred)
{
    pthread_mutex_lock(&r->lock);
    int32_t s = r->pending ? (int32_t)LDV_PENDING : r->status;
    if (transferred)
        *transferred = r->pending ? 0u : r->transferred;
    pthread_mutex_unlock(&r->lock);
    if (status)
        *status = s;
    return s == LDV_OK;
}

/* Caller side: clears the event. */
static inline void ldv_request_reset(LdvRequest* r)
{
    pthread_mutex_lock(&r->lock);
    r->signalled = 0;
    pthread_mutex_unlock(&r->lock);
}

#ifdef __cplusplus
}
#endif

#endif /* QUINTAR_LDV_API_H */
