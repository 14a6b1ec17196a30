/* Prints an xdg-activation token of the running Wayland compositor, as a
 * desktop's launcher asks for one before it starts a program and hands it
 * over in XDG_ACTIVATION_TOKEN. Tests give it to a second start of the
 * launcher, which passes it on to the running one. Exits 1 when the
 * compositor cannot be reached or offers no xdg-activation. */
#include "xdg-activation-v1-client-protocol.h"

#include <stdio.h>
#include <string.h>
#include <wayland-client.h>

static struct xdg_activation_v1* activation;
static char token[512];
static int done;

static void on_global(void* data, struct wl_registry* registry, uint32_t name, char const* interface, uint32_t version)
{
    (void)data;
    (void)version;
    if (strcmp(interface, xdg_activation_v1_interface.name) == 0)
        activation = wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1);
}

static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static struct wl_registry_listener const registry_listener = { on_global, on_global_remove };

static void on_done(void* data, struct xdg_activation_token_v1* request, char const* value)
{
    (void)data;
    (void)request;
    snprintf(token, sizeof token, "%s", value);
    done = 1;
}

static struct xdg_activation_token_v1_listener const token_listener = { on_done };

int main(void)
{
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "activation-token: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!activation) {
        fprintf(stderr, "activation-token: the compositor offers no xdg-activation\n");
        return 1;
    }
    struct xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(activation);
    xdg_activation_token_v1_add_listener(request, &token_listener, NULL);
    xdg_activation_token_v1_set_app_id(request, "valdora-tests");
    xdg_activation_token_v1_commit(request);
    while (!done && wl_display_dispatch(display) != -1) {
    }
    if (!done)
        return 1;
    puts(token);
    wl_display_disconnect(display);
    return 0;
}
